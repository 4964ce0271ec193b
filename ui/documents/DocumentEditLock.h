#pragma once
// A document's edit lock, held while its editor or payment dialog is open, so
// that a second workstation gets the lock message instead of a lost update.
class TEntityBean;
class TUserRights;

namespace fv {

class DocumentEditLock {
public:
  // Asks the rights for editing offers and invoices (none given: no check)
  // and takes the lock; tells the user when either fails.
  DocumentEditLock(TEntityBean *document, const TUserRights *rights);
  ~DocumentEditLock();
  DocumentEditLock(const DocumentEditLock &) = delete;
  DocumentEditLock &operator=(const DocumentEditLock &) = delete;
  bool held() const { return m_held; }

private:
  TEntityBean *m_document;
  bool m_held = false;
};

} // namespace fv
