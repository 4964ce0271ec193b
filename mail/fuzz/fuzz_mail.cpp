// libFuzzer entry: the first byte picks the IMAP response parser, the POP3
// reply parsers or the MIME import; the rest is the input.
#include "mail/protocol/Imap.h"
#include "mail/protocol/Pop3.h"
#include "mail/retrieval/MimeImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size == 0) return 0;
  const QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
  switch (data[0] % 3) {
  case 0:
    try {
      fv::mail::imap::parseResponse(input);
      fv::mail::imap::trailingLiteral(input);
    } catch (const fv::mail::ProtocolError &) {
    }
    break;
  case 1:
    try {
      fv::mail::pop3::parseStatus(input);
    } catch (const fv::mail::ProtocolError &) {
    }
    {
      fv::mail::pop3::UidEntry e;
      fv::mail::pop3::parseUidLine(input, e);
      fv::mail::pop3::unstuff(input.split('\n'));
    }
    break;
  default: fv::mail::ImportMessage(input, 1.0); break;
  }
  return 0;
}
