#include "gui/app/SingleInstance.h"

#include <QFile>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QRegularExpression>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A request goes as its length (4 bytes, big-endian) and its bytes; the answer is one byte.
constexpr char Accepted = 'A';
// A client that connects but does not finish its request in this time is dropped.
constexpr int ClientTimeoutMs = 10000;

QString DisplayName() {
    QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty()) {
        display = qEnvironmentVariable("DISPLAY");
        // ":0" and ":0.0" are the same X server.
        display.remove(QRegularExpression(QStringLiteral("\\.\\d+$")));
    }
    QString name = QGuiApplication::platformName() + QLatin1Char('-') + display;
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    return name;
}

quint32 ReadLength(const QByteArray& bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

QByteArray Framed(const QByteArray& payload) {
    const auto n = quint32(payload.size());
    QByteArray bytes;
    bytes.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    return bytes + payload;
}

} // namespace

QString TInstanceServer::DefaultSocketPath(QString* why) {
    // Not QStandardPaths: where the variable is missing it falls back to a folder under /tmp.
    const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const auto none = [why](const QString& reason) {
        if (why) *why = reason;
        return QString();
    };
    if (folder.isEmpty()) return none(QStringLiteral("XDG_RUNTIME_DIR is not set"));
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return none(QStringLiteral("XDG_RUNTIME_DIR (%1) is no folder").arg(folder));
    if (st.st_uid != ::geteuid() || (st.st_mode & 0777) != 0700)
        return none(QStringLiteral("XDG_RUNTIME_DIR (%1) is not private to this user (mode 0700)")
                        .arg(folder));
    return folder + QStringLiteral("/tessaline-%1-%2").arg(::geteuid()).arg(DisplayName());
}

bool PeerIsThisUser(qintptr descriptor) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (descriptor < 0 ||
        ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        size != sizeof peer)
        return false;
    return peer.uid == ::geteuid();
}

TInstanceServer::TInstanceServer(QString socketPath, QObject* parent)
    : QObject(parent), path_(std::move(socketPath)) {}

TInstanceServer::~TInstanceServer() {
    // QLocalServer removes its socket file when it closes.
    if (server_) server_->close();
}

bool TInstanceServer::IsListening() const {
    return server_ && server_->isListening();
}

TInstanceServer::TRole TInstanceServer::Claim(const TStartRequest& request, int answerMs) {
    if (path_.isEmpty()) return TRole::Alone;
    QLockFile lock(path_ + QStringLiteral(".lock"));
    // A lock whose owner died is broken by QLockFile; one that is held this long means a start
    // that hangs, and this start goes on alone rather than wait for it.
    if (!lock.tryLock(answerMs)) return TRole::Alone;
    switch (HandOver(request, answerMs)) {
    case THandOver::Taken:
        return TRole::HandedOver;
    case THandOver::Stranger:
        // Its socket is left where it is: removing it would only start a fight over the name.
        return TRole::Alone;
    case THandOver::NoAnswer:
        break;
    }
    return Listen() ? TRole::Listening : TRole::Alone;
}

TInstanceServer::THandOver TInstanceServer::HandOver(const TStartRequest& request, int answerMs) {
    QLocalSocket socket;
    socket.connectToServer(path_);
    // A socket nobody listens on refuses at once; this bound only matters for a full backlog.
    if (!socket.waitForConnected(answerMs)) return THandOver::NoAnswer;
    // The paths go to this user's program only.
    if (!PeerIsThisUser(socket.socketDescriptor())) return THandOver::Stranger;
    socket.write(Framed(EncodeStartRequest(request)));
    if (!socket.waitForBytesWritten(answerMs)) return THandOver::NoAnswer;
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(answerMs)) return THandOver::NoAnswer;
    char answer = 0;
    return socket.getChar(&answer) && answer == Accepted ? THandOver::Taken : THandOver::NoAnswer;
}

bool TInstanceServer::Listen() {
    // Only reached when nobody answered on the socket: whatever file is there is left over.
    QLocalServer::removeServer(path_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path_)) {
        delete server_;
        server_ = nullptr;
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            // Another user (root, say, who can enter any folder) gets no say in this window.
            if (!PeerIsThisUser(socket->socketDescriptor())) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            Serve(socket);
        }
    });
    return true;
}

void TInstanceServer::Serve(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto* timeout = new QTimer(socket);
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, socket, [socket] { socket->abort(); });
    timeout->start(ClientTimeoutMs);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, timeout] {
        if (socket->bytesAvailable() < 4) return;
        const quint32 length = ReadLength(socket->peek(4));
        if (length > MaxRequestBytes) {
            socket->abort();
            return;
        }
        if (socket->bytesAvailable() < 4 + qint64(length)) return;
        socket->read(4);
        const std::optional<TStartRequest> request = DecodeStartRequest(socket->read(length));
        timeout->stop();
        if (!request) {
            socket->abort();
            return;
        }
        socket->putChar(Accepted);
        socket->flush();
        socket->disconnectFromServer();
        emit RequestReceived(*request);
    });
}
