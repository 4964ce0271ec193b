// Building and sending a mail with a 20 MB attachment to a loopback SMTP sink,
// against base64 of the same bytes plus a raw socket write of them through the
// same conversation; and the peak memory of that send against the attachment.
#include "bench/BenchUtil.h"
#include "mail/protocol/SmtpClient.h"
#include "mail/sending/MessageBuilder.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace fv::mail;

namespace {

// Accepts connections and answers every command; swallows the data.
class Sink {
public:
  Sink()
  {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port asks the system for a free loopback port, which getsockname then reads back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len);
    m_port = ntohs(a.sin_port);
    ::listen(m_fd, 4);
    // Serving runs on its own thread so the client in main can talk to it with blocking calls.
    m_thread = std::thread([this] { serve(); });
  }
  ~Sink()
  {
    // Shutting the listening socket down makes a blocked accept return an error, so serve leaves
    // its loop and join can finish.
    m_stop = true;
    ::shutdown(m_fd, SHUT_RDWR);
    ::close(m_fd);
    m_thread.join();
  }
  quint16 port() const { return m_port; }

private:
  void serve()
  {
    while (!m_stop) {
      // One connection is served at a time; a negative accept, as after shutdown, ends the thread.
      const int c = ::accept(m_fd, nullptr, nullptr);
      if (c < 0) return;
      say(c, "220 bench\r\n");
      std::string buffer;
      bool data = false;
      char chunk[1 << 16];
      for (;;) {
        const ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        buffer.append(chunk, size_t(n));
        if (data) {
          const size_t end = buffer.find("\r\n.\r\n");
          if (end == std::string::npos) {
            // Without a terminator only the last 8 bytes are kept: enough to find "\r\n.\r\n"
            // split across two reads, while a 20 MB body never piles up.
            if (buffer.size() > 8) buffer.erase(0, buffer.size() - 8);
            continue;
          }
          // Whatever follows the terminator stays in the buffer for the command loop below.
          buffer.erase(0, end + 5);
          data = false;
          say(c, "250 ok\r\n");
        }
        size_t eol;
        while (!data && (eol = buffer.find("\r\n")) != std::string::npos) {
          const std::string line = buffer.substr(0, eol);
          buffer.erase(0, eol + 2);
          // Commands are matched by prefix only; anything other than DATA and QUIT gets 250.
          if (line.rfind("DATA", 0) == 0) {
            say(c, "354 go\r\n");
            data = true;
          } else if (line.rfind("QUIT", 0) == 0) {
            say(c, "221 bye\r\n");
          } else {
            say(c, "250 ok\r\n");
          }
        }
      }
      ::close(c);
    }
  }
  // MSG_NOSIGNAL turns a write to a closed peer into an error rather than a signal.
  static void say(int c, const char *text) { ::send(c, text, strlen(text), MSG_NOSIGNAL); }

  int m_fd = -1;
  quint16 m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

long statusKb(const char *key)
{
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(qstrlen(key)).trimmed().split(' ').first().toLong();
  return -1;
}

void resetPeak()
{
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  // Writing 5 to clear_refs resets the process's peak resident size, so VmHWM afterwards shows
  // only what follows.
  if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// The same conversation written by hand, the data as base64 lines.
void rawSend(quint16 port, const QByteArray &attachment)
{
  const QByteArray base64 = attachment.toBase64();
  QByteArray data;
  // Reserves base64 plus two bytes per full line and some spare, e.g. 300 base64 chars reserve 322
  // bytes for the 308 written.
  data.reserve(base64.size() + base64.size() / 76 * 2 + 16);
  // Base64 contains no '.', so no line needs dot-stuffing before the terminator.
  for (qsizetype i = 0; i < base64.size(); i += 76) data += base64.mid(i, 76) + "\r\n";
  QTcpSocket s;
  s.connectToHost(QStringLiteral("127.0.0.1"), port);
  s.waitForConnected();
  // Waits for one whole reply line and drops it; every reply from the sink is a single line.
  const auto line = [&s] {
    while (!s.canReadLine()) s.waitForReadyRead();
    s.readLine();
  };
  line();
  for (const char *c : {"EHLO raw\r\n", "MAIL FROM:<a@x.de>\r\n", "RCPT TO:<b@y.de>\r\n", "DATA\r\n"}) {
    s.write(c);
    line();
  }
  // The body is written whole before the terminator, and the reply is read only after both.
  s.write(data);
  s.write(".\r\n");
  line();
  s.write("QUIT\r\n");
  line();
}

} // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  Sink sink;
  // The baseline is taken after the sink starts and before the attachment exists, so the
  // attachment's own 20 MB counts in the peak difference.
  const long before = statusKb("VmRSS:");
  constexpr qsizetype kSize = 20 * 1024 * 1024;
  QByteArray attachment(kSize, Qt::Uninitialized);
  QRandomGenerator gen(7);
  // A fixed seed gives the same bytes in every run; the buffer is filled as 5,242,880 32-bit
  // words.
  gen.fillRange(reinterpret_cast<quint32 *>(attachment.data()), kSize / 4);

  OutgoingMail mail;
  mail.fromEmail = QStringLiteral("a@x.de");
  mail.to = QStringLiteral("b@y.de");
  mail.subject = QStringLiteral("Groß");
  mail.contentType = QStringLiteral("multipart/mixed");
  MailPart text;
  text.contentType = QStringLiteral("text/plain");
  text.content = "Anbei die Datei.";
  MailPart file;
  file.type = PartAttachment;
  file.fileName = QStringLiteral("daten.bin");
  file.contentType = QStringLiteral("application/octet-stream");
  file.content = attachment;
  mail.parts = {text, file};
  SmtpSettings settings;
  settings.host = QStringLiteral("127.0.0.1");
  settings.port = sink.port();
  settings.security = SmtpSecurity::None;

  // The peak is reset right before the single untimed send, so the VmHWM read below belongs to
  // that send.
  resetPeak();
  const auto ours = [&] {
    const BuiltMessage built = BuildMessage(mail);
    auto transport = MakeSslSocketTransport();
    // A failed send aborts the run rather than timing a send that never completed.
    if (!SendSmtp(*transport, settings, mail.fromEmail, built.recipients, built.bytes).ok) std::abort();
  };
  ours();
  const long peak = statusKb("VmHWM:");
  const double oursTime = fv::bench::medianSeconds(5, ours);
  const double rawTime = fv::bench::medianSeconds(5, [&] { rawSend(sink.port(), attachment); });
  fv::bench::report("build and send a 20 MB attachment", oursTime, rawTime, "<= 2");
  std::printf("%-56s %9.1f MB  attachment %6.1f MB  ratio %6.2f  (goal <= 4)\n", "peak memory of the send",
              double(peak - before) / 1024.0, double(kSize) / 1048576.0, double(peak - before) * 1024.0 / double(kSize));
  return 0;
}
