#pragma once
// One window per user and display: the first start listens on a local socket, a later start hands
// its command line to it and ends. The socket lives in the user's runtime folder, named after the
// display, so another user or another display gets its own program.
#include "gui/common/StartRequest.h"

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

class TInstanceServer : public QObject {
    Q_OBJECT
public:
    // The socket of this user on this display (from the platform and $DISPLAY/$WAYLAND_DISPLAY).
    static QString DefaultSocketPath();

    explicit TInstanceServer(QString socketPath, QObject* parent = nullptr);
    ~TInstanceServer() override;

    enum class TRole {
        HandedOver, // a running program took the request: this start should end
        Listening,  // this is the first start; later ones reach it
        Alone,      // no socket could be had; this start runs on its own
    };
    // Hands `request` to the program listening on the socket or, when none answers, listens on
    // it. A socket left behind by a program that died is taken over at once: connecting to it
    // fails straight away. A program that accepts but does not answer within `answerMs` (one
    // that hangs) is given up on, and this start takes the socket over. Starts racing each other
    // are put in line by a lock file beside the socket.
    TRole Claim(const TStartRequest& request, int answerMs = 5000);

    bool IsListening() const;
    const QString& SocketPath() const { return path_; }

    // Largest request accepted, so a stray writer cannot make the program hold memory.
    static constexpr qint64 MaxRequestBytes = 64 * 1024 * 1024;

signals:
    // A later start's request, from the event loop.
    void RequestReceived(const TStartRequest& request);

private:
    bool HandOver(const TStartRequest& request, int answerMs);
    bool Listen();
    void Serve(QLocalSocket* socket);

    QString path_;
    QLocalServer* server_ = nullptr;
};
