// Feeds arbitrary bytes to the RTF reader, and what it read to the writer and
// the reader again: neither may crash, hang or read out of bounds.
#include "platform/RtfCodec.h"
#include <QGuiApplication>
#include <QTextDocument>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QGuiApplication app(*argc, *argv);  // fonts for the text layout
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
  QTextDocument doc;
  if (fv::readRtf(input, &doc)) {
    QTextDocument again;
    if (!fv::readRtf(fv::writeRtf(&doc), &again)) std::abort();  // our own output must read
  }
  return 0;
}
