#pragma once
// One window per user and display: the first start listens on a local socket, a later start hands
// its command line to it and ends. The socket lives in the user's private runtime folder, named
// after the display, so another user or another display gets its own program. Without such a
// folder there is no single instance: a shared folder such as /tmp would let another user listen
// in the socket's place and be sent the paths. Both ends also check that the other is this user.
#include "gui/common/StartRequest.h"

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

class TInstanceServer : public QObject {
    Q_OBJECT
public:
    // The socket of this user on this display (from the platform and $DISPLAY/$WAYLAND_DISPLAY)
    // in $XDG_RUNTIME_DIR; empty, with `why` set, when that is unset or not a folder of this
    // user's that no one else may enter (mode 0700).
    static QString DefaultSocketPath(QString* why = nullptr);

    explicit TInstanceServer(QString socketPath, QObject* parent = nullptr);
    ~TInstanceServer() override;

    enum class TRole {
        HandedOver, // a running program took the request: this start should end
        Listening,  // this is the first start; later ones reach it
        Alone,      // no socket could be had (or another user's is in its place); this start
                    // runs on its own
    };
    // Hands `request` to the program listening on the socket or, when none answers, listens on
    // it. A socket left behind by a program that died is taken over at once: connecting to it
    // fails straight away. A program that accepts but does not answer within `answerMs` (one
    // that hangs) is given up on, and this start takes the socket over. Starts racing each other
    // are put in line by a lock file beside the socket. An empty socket path is always Alone.
    TRole Claim(const TStartRequest& request, int answerMs = 5000);

    bool IsListening() const;
    const QString& SocketPath() const { return path_; }

    // Largest request accepted, so a stray writer cannot make the program hold memory.
    static constexpr qint64 MaxRequestBytes = 64 * 1024 * 1024;

signals:
    // A later start's request, from the event loop.
    void RequestReceived(const TStartRequest& request);

private:
    enum class THandOver { Taken, NoAnswer, Stranger };
    THandOver HandOver(const TStartRequest& request, int answerMs);
    bool Listen();
    void Serve(QLocalSocket* socket);

    QString path_;
    QLocalServer* server_ = nullptr;
};

// True when the process at the other end of the connected local socket `descriptor` runs as this
// user (SO_PEERCRED); false for another user or when the system cannot tell.
bool PeerIsThisUser(qintptr descriptor);
