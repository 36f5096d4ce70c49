/*
 * Shows the program's progress on a desktop launcher by sending Update signals over the D-Bus
 * session bus. Update is the way in: it connects on first need, sends the state and remembers
 * whether progress is shown. Where no bus can be reached it does nothing, and the program runs on
 * without the display.
 */
#include "platform/qt/launcher_entry.h"

#include <sys/stat.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariantMap>
#include <algorithm>
#include <cstdlib>

namespace sys::qt {

namespace {

// Qt keeps connections by name, so Connect, Update and the destructor all reach the same one
// through this.
const char kConnectionName[] = "kestrovavers-launcher-entry";
const char kAppUri[] = "application://kestrovavers.desktop";

} // namespace

// The environment's address wins; otherwise the socket "bus" in the runtime directory is used if
// it exists. An empty result means that there is no bus to try.
std::string SessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
    return address;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime)
    return {};
  std::string socket = std::string(runtime) + "/bus";
  struct stat st;
  if (stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
    return {};
  // D-Bus addresses escape bytes outside a small safe set as %XX.
  std::string escaped;
  // The bytes are unsigned so that c >> 4 stays within 0 to 15: a space, 0x20, becomes "%20".
  for (unsigned char c : socket) {
    if (std::isalnum(c) ||
        std::string_view("-_/.\\*").find(static_cast<char>(c)) != std::string_view::npos) {
      escaped += static_cast<char>(c);
    } else {
      const char hex[] = "0123456789abcdef";
      escaped += '%';
      escaped += hex[c >> 4];
      escaped += hex[c & 15];
    }
  }
  return "unix:path=" + escaped;
}

LauncherEntry::~LauncherEntry() {
  if (connected_)
    QDBusConnection::disconnectFromBus(QString::fromLatin1(kConnectionName));
}

// Tries only once: a failure is remembered too, so frequent updates do not repeat a hopeless
// attempt.
bool LauncherEntry::Connect() {
  if (tried_)
    return connected_;
  tried_ = true;
  std::string address = SessionBusAddress();
  if (address.empty())
    return false;
  QString name = QString::fromLatin1(kConnectionName);
  QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), name);
  connected_ = bus.isConnected();
  // Qt keeps the failed connection under its name until it is removed; the destructor skips this
  // case.
  if (!connected_)
    QDBusConnection::disconnectFromBus(name);
  return connected_;
}

void LauncherEntry::Update(bool visible, int64_t completed, int64_t total) {
  // Nothing shown yet and nothing to show: no need to reach the bus at all.
  if (!visible && !shown_)
    return;
  if (!Connect())
    return;
  QDBusConnection bus(QString::fromLatin1(kConnectionName));
  // Converted before dividing, as integers would give 0 for 50 of 200 instead of 0.25. A total of
  // 0 gives 0, and 300 of 200 is held at 1.
  double progress = total > 0 ? std::clamp(double(completed) / double(total), 0.0, 1.0) : 0.0;
  QDBusMessage signal = QDBusMessage::createSignal(
      QStringLiteral("/com/canonical/unity/launcherentry/kestrovavers"),
      QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
  QVariantMap properties;
  properties.insert(QStringLiteral("progress"), progress);
  properties.insert(QStringLiteral("progress-visible"), visible);
  signal << QString::fromLatin1(kAppUri) << properties;
  bus.send(signal);
  // After a removal this is false, so a second one returns at the top without sending.
  shown_ = visible;
  if (!visible) {
    // The removal may be the last thing before the process ends: a round trip to the bus
    // makes sure it has been written out.
    QDBusMessage ping = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    // Waits at most 1000 ms, so a bus that does not answer cannot hold up the end for long.
    bus.call(ping, QDBus::Block, 1000);
  }
}

} // namespace sys::qt
