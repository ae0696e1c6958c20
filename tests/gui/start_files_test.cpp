// Files from the command line and from a second start: they are added as a drop or Add Folder
// adds them; a second start hands them to the running window through the per-user socket and
// ends without a window of its own; a socket left by a crashed run is taken over; and nothing
// reaches the list while a dialog is open over it. The socket is only ever in a runtime folder
// private to the user, and neither end talks to another user's program.
#include "gui/app/SingleInstance.h"
#include "gui/common/Seams.h"
#include "gui/common/StartRequest.h"
#include "gui/mainwindow/FolderAdd.h"
#include "support/ChildProcess.h"
#include "support/FolderTree.h"
#include "support/MainWindowFixture.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>

namespace fs = std::filesystem;
using namespace tsln::test;

namespace {

QString Q(const fs::path& p) {
    return QString::fromStdString(p.string());
}

QStringList Column(const TMainWindow& w, int role = Qt::DisplayRole) {
    QStringList texts;
    for (int i = 0; i < Child<QTreeWidget>(w, "MainListView")->topLevelItemCount(); ++i)
        texts << Child<QTreeWidget>(w, "MainListView")->topLevelItem(i)->data(0, role).toString();
    return texts;
}

// What a crashed run leaves: a socket file that nobody listens on.
void LeaveStaleSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    ASSERT_LT(size_t(name.size()), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo(path).exists());
}

// QTRY_VERIFY returns void on failure; this one returns false from a function that returns bool.
#define QTRY_VERIFY_WITH_TIMEOUT_RET(expr, timeout)                                                \
    do {                                                                                           \
        QTRY_LOOP_IMPL(expr, timeout, 50);                                                         \
        if (!(expr)) return false;                                                                 \
    } while (false)

class StartFilesTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        // The socket goes into the test's own runtime folder, which must be private to the user.
        runtime = dir / "run";
        fs::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.string()));
        ResetConvertStruct();
        Start();
        SetModalFormDriver([](QDialog*) { return true; });
        wav = dir / "music" / "one.wav";
        fs::create_directories(dir / "music");
        WriteSmallWav(wav);
    }
    void TearDown() override {
        qunsetenv("XDG_RUNTIME_DIR");
        MainWindowFixture::TearDown();
    }

    // The real program started a second time with `args`; true when it ended with 0 in time.
    bool SecondStart(const QStringList& args) {
        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(qEnvironmentVariable("TSLN_GUI_BIN"), args);
        if (!second.waitForStarted(30000)) return false;
        // The running window answers from its event loop, so the loop must turn while we wait.
        QTRY_VERIFY_WITH_TIMEOUT_RET(second.state() == QProcess::NotRunning, 60000);
        return second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
    }

    fs::path runtime;
    fs::path wav;
};

TEST_F(StartFilesTest, SecondStartHandsItsFilesToTheRunningWindowAndEnds) {
    TInstanceServer first(TInstanceServer::DefaultSocketPath());
    ASSERT_EQ(first.Claim({}), TInstanceServer::TRole::Listening);
    QObject::connect(&first, &TInstanceServer::RequestReceived, window.get(),
                     [this](const TStartRequest& r) { window->OpenStartRequest(r); });

    // A relative path is the second start's own business: it is made whole before it is sent.
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(Q(dir / "music"));
    const bool ended = SecondStart({QStringLiteral("one.wav")});
    QDir::setCurrent(cwd);
    ASSERT_TRUE(ended) << "the second start did not hand over and end";
    QTRY_COMPARE(Column(*window), QStringList{Q(wav)});

    // No other main window came into being in this program either.
    int mainWindows = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        mainWindows += qobject_cast<TMainWindow*>(w) != nullptr;
    EXPECT_EQ(mainWindows, 1);
}

TEST_F(StartFilesTest, SocketOfACrashedRunIsTakenOver) {
    const QString path = TInstanceServer::DefaultSocketPath();
    LeaveStaleSocket(path);
    TInstanceServer first(path);
    ASSERT_EQ(first.Claim({}), TInstanceServer::TRole::Listening);
    EXPECT_TRUE(first.IsListening());
    QObject::connect(&first, &TInstanceServer::RequestReceived, window.get(),
                     [this](const TStartRequest& r) { window->OpenStartRequest(r); });
    ASSERT_TRUE(SecondStart({Q(wav)}));
    QTRY_COMPARE(Column(*window), QStringList{Q(wav)});
}

TEST_F(StartFilesTest, BrokenRequestsAreDroppedAndTheServerGoesOn) {
    TInstanceServer first(TInstanceServer::DefaultSocketPath());
    ASSERT_EQ(first.Claim({}), TInstanceServer::TRole::Listening);
    int received = 0;
    QObject::connect(&first, &TInstanceServer::RequestReceived, window.get(),
                     [&received](const TStartRequest&) { ++received; });
    const QByteArray tooLong("\x7f\xff\xff\xff", 4);
    const QByteArray garbage = QByteArray("\0\0\0\x05", 4) + "hello";
    for (const QByteArray& bytes : {tooLong, garbage}) {
        QLocalSocket client;
        client.connectToServer(first.SocketPath());
        ASSERT_TRUE(client.waitForConnected(10000));
        client.write(bytes);
        client.flush();
        QTRY_VERIFY_WITH_TIMEOUT(client.state() == QLocalSocket::UnconnectedState, 20000);
    }
    EXPECT_EQ(received, 0);
    ASSERT_TRUE(SecondStart({Q(wav)}));
    QTRY_COMPARE(received, 1);
}

// Without a runtime folder private to the user there is no socket at all: not in a shared
// folder, where another user could be listening in its place. The start says so and opens a
// window of its own.
TEST_F(StartFilesTest, WithoutAPrivateRuntimeFolderEveryStartHasItsOwnWindow) {
    fs::create_directories(dir / "open");
    ::chmod((dir / "open").c_str(), 0755);
    fs::create_directories(dir / "theirs");
    ::chmod((dir / "theirs").c_str(), 0700);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
    }
    struct Case {
        const char* name;
        std::optional<fs::path> runtime;
        bool socket;
    } cases[] = {
        {"private", runtime, true},
        {"unset", std::nullopt, false},
        {"empty", fs::path(), false},
        {"missing", dir / "gone", false},
        {"a file", wav, false},
        {"open to others", dir / "open", false},
        {"another user's", dir / "theirs", !root},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.runtime)
            qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(c.runtime->string()));
        else
            qunsetenv("XDG_RUNTIME_DIR");
        QString why;
        const QString path = TInstanceServer::DefaultSocketPath(&why);
        EXPECT_EQ(!path.isEmpty(), c.socket) << path.toStdString();
        EXPECT_EQ(why.isEmpty(), c.socket) << why.toStdString();
        TInstanceServer alone(path);
        if (c.socket) {
            EXPECT_TRUE(path.startsWith(Q(*c.runtime) + "/tessaline-"));
        } else {
            EXPECT_EQ(alone.Claim({}), TInstanceServer::TRole::Alone);
        }
    }

    // A first program listens where it should; a start without the folder does not find it, does
    // not make a socket of its own in the temporary folder, and stays with its own window.
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.string()));
    TInstanceServer first(TInstanceServer::DefaultSocketPath());
    ASSERT_EQ(first.Claim({}), TInstanceServer::TRole::Listening);
    int received = 0;
    QObject::connect(&first, &TInstanceServer::RequestReceived, window.get(),
                     [&received](const TStartRequest&) { ++received; });
    fs::create_directories(dir / "tmp");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("TMPDIR"), Q(dir / "tmp"));
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(qEnvironmentVariable("TSLN_GUI_BIN"), {Q(wav)});
    ASSERT_TRUE(second.waitForStarted(30000));
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += second.readAllStandardError()).contains("runs on its own") ||
                                 second.state() == QProcess::NotRunning,
                             60000);
    EXPECT_EQ(second.state(), QProcess::Running) << said.toStdString();
    second.terminate();
    if (!second.waitForFinished(30000)) second.kill();
    second.waitForFinished(30000);
    EXPECT_TRUE(said.contains("tessaline: XDG_RUNTIME_DIR is not set: this window runs on its own"))
        << said.toStdString();
    for (const auto& e : fs::recursive_directory_iterator(dir / "tmp"))
        EXPECT_FALSE(e.is_socket()) << e.path();
    EXPECT_EQ(received, 0);
}

TEST(PeerCredentials, OnlyThisUsersProgramsAreTrusted) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_TRUE(PeerIsThisUser(pair[0]));
    ::close(pair[0]);
    ::close(pair[1]);
    EXPECT_FALSE(PeerIsThisUser(-1));

    // A connection from another user: the test must be root to be another user at all.
    if (::geteuid() != 0) GTEST_SKIP() << "another user's connection needs root";
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    const fs::path path = dir / "s";
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(server, 1), 0);
    ::chmod(path.c_str(), 0777);
    const ChildOutcome child = RunUnprivileged([&addr] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
        return std::string(ok ? "connected" : std::strerror(errno));
    });
    ASSERT_TRUE(child.ran) << child.text;
    ASSERT_EQ(child.text, "connected");
    // The credentials are those of the connecting process, kept after it is gone.
    const int accepted = ::accept(server, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    EXPECT_FALSE(PeerIsThisUser(accepted));
    ::close(accepted);
    ::close(server);
}

// A socket of another user's in the program's place (root can put one anywhere, and so can
// anyone where the folder is shared) is not sent the paths, and is left where it is.
TEST(PeerCredentials, AStartSendsNothingToAnotherUsersProgram) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's program needs root";
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    const fs::path path = dir / "socket";
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Another user listening, who reports how many bytes it was sent.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        if (::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(server, 4) != 0)
            ::_exit(3);
        char byte = 'R';
        if (::write(ready[1], &byte, 1) != 1 || ::read(done[0], &byte, 1) != 1) ::_exit(4);
        int sent = 0;
        const int fd = ::accept4(server, nullptr, nullptr, SOCK_NONBLOCK);
        char buffer[4096];
        for (ssize_t n; fd >= 0 && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            sent += int(n);
        ::_exit(sent > 0 ? 1 : 0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    TStartRequest request;
    request.Paths = {QStringLiteral("/home/me/private.wav")};
    TInstanceServer start(Q(path));
    const TInstanceServer::TRole role = start.Claim(request, 2000);
    byte = 'G';
    ASSERT_EQ(::write(done[1], &byte, 1), 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(role, TInstanceServer::TRole::Alone);
    EXPECT_FALSE(start.IsListening());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the paths were sent: " << status;
    EXPECT_TRUE(fs::exists(fs::symlink_status(path)));
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        ::close(fd);
}

TEST(StartRequest, EncodingKeepsTheRequestAndRefusesAnythingElse) {
    TStartRequest request;
    request.Paths = {QStringLiteral("/music/a b.wav"), QStringLiteral("/music/\u00e9t\u00e9")};
    request.Convert = true;
    const auto back = DecodeStartRequest(EncodeStartRequest(request));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Paths, request.Paths);
    EXPECT_TRUE(back->Convert);

    TStartRequest relative;
    relative.Paths = {QStringLiteral("a.wav")};
    EXPECT_FALSE(DecodeStartRequest(EncodeStartRequest(relative)));
    EXPECT_FALSE(DecodeStartRequest(QByteArray("hello")));
    EXPECT_FALSE(DecodeStartRequest(EncodeStartRequest(request) + "x"));
}

TEST(StartArguments, CommandLineIsReadAsTheHelpSays) {
    const QString cwd = QStringLiteral("/home/me/Music");
    auto read = [&](QStringList args) {
        args.prepend(QStringLiteral("tessaline"));
        return ReadStartArguments(args, cwd);
    };
    auto files =
        read({QStringLiteral("a.wav"), QStringLiteral("../b.flac"), QStringLiteral("/tmp/c.wav"),
              QStringLiteral("--"), QStringLiteral("--odd.wav")});
    EXPECT_FALSE(files.Exit);
    EXPECT_EQ(
        files.Request.Paths,
        (QStringList{QStringLiteral("/home/me/Music/a.wav"), QStringLiteral("/home/me/b.flac"),
                     QStringLiteral("/tmp/c.wav"), QStringLiteral("/home/me/Music/--odd.wav")}));
    EXPECT_FALSE(files.Request.Convert);
    EXPECT_FALSE(files.Request.NewWindow);

    auto flags = read(
        {QStringLiteral("--convert"), QStringLiteral("--new-window"), QStringLiteral("x.wav")});
    EXPECT_TRUE(flags.Request.Convert);
    EXPECT_TRUE(flags.Request.NewWindow);

    auto unknown = read({QStringLiteral("--frobnicate")});
    EXPECT_TRUE(unknown.Exit);
    EXPECT_EQ(unknown.ExitCode, 2);
    EXPECT_TRUE(unknown.Text.contains(QStringLiteral("frobnicate")));

    auto help = read({QStringLiteral("--help")});
    EXPECT_TRUE(help.Exit);
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_TRUE(help.Text.startsWith(QStringLiteral("Usage: tessaline [options]")))
        << help.Text.toStdString();
    EXPECT_TRUE(help.Text.contains(QStringLiteral("--new-window")));

    auto version = read({QStringLiteral("--version")});
    EXPECT_TRUE(version.Text.startsWith(QStringLiteral("tessaline 1.")));
}

TEST_F(StartFilesTest, FilesAreAddedAsTheAddCommandAddsThemWithOneMessage) {
    const fs::path mp3 = dir / "music" / "two.mp3";
    const fs::path text = dir / "music" / "notes.wav";
    WriteText(text, "not a sound");
    // The same WAV under a second name is the same file.
    const fs::path link = dir / "music" / "again.wav";
    fs::create_symlink(wav, link);
    WriteSmallWav(mp3); // content decides, not the name

    RecordMessageBoxes boxes;
    TStartRequest request;
    request.Paths = {Q(wav), Q(mp3), Q(text), Q(link), Q(dir / "music" / "missing.wav")};
    window->OpenStartRequest(request);
    QTRY_COMPARE(Column(*window), (QStringList{Q(wav), Q(mp3)}));
    ASSERT_EQ(boxes.Messages().size(), 1u);
    const QString message = boxes.Messages()[0].Text;
    for (const fs::path& refused : {text, link, dir / "music" / "missing.wav"})
        EXPECT_TRUE(message.contains(Q(refused))) << message.toStdString();
}

TEST_F(StartFilesTest, AFolderAmongThemIsAddedAsADroppedFolderIs) {
    const FolderTree tree = MakeFolderTree(dir / "tree", 3);
    const QStringList paths{Q(wav), Q(tree.root)};

    // The same paths dropped on the list give the list to match.
    QStringList droppedNames, droppedFrom;
    {
        RecordMessageBoxes boxes;
        window->HandleAppMessage(paths);
        QTRY_VERIFY(!window->AddingFolders() && boxes.Messages().size() == 1);
        droppedNames = Column(*window);
        droppedFrom = Column(*window, AddedFromRole);
        window->RemoveAll1Click();
    }
    ASSERT_EQ(droppedNames.size(), qsizetype(tree.accepted.size() + 1));

    RecordMessageBoxes boxes;
    TStartRequest request;
    request.Paths = paths;
    window->OpenStartRequest(request);
    QTRY_VERIFY(!window->AddingFolders() && boxes.Messages().size() == 1);
    EXPECT_EQ(Column(*window), droppedNames);
    EXPECT_EQ(Column(*window, AddedFromRole), droppedFrom);
}

TEST_F(StartFilesTest, NothingReachesTheListWhileADialogIsOpen) {
    QDialog dialog(window.get());
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    QTRY_COMPARE(QApplication::activeModalWidget(), &dialog);

    TStartRequest request;
    request.Paths = {Q(wav)};
    window->OpenStartRequest(request);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(Child<QTreeWidget>(*window, "MainListView")->topLevelItemCount(), 0);

    dialog.close();
    QTRY_COMPARE(Column(*window), QStringList{Q(wav)});
}

TEST_F(StartFilesTest, ConvertRequestOpensTheConvertDialogOnceTheFilesAreListed) {
    int convertDialogs = 0;
    int listedWhenOpened = -1;
    SetModalFormDriver([&](QDialog* form) {
        if (form->objectName() == QStringLiteral("FormConvert")) {
            ++convertDialogs;
            listedWhenOpened = Child<QTreeWidget>(*window, "MainListView")->topLevelItemCount();
            form->reject(); // as the close box: nothing is converted
        }
        return true;
    });
    const FolderTree tree = MakeFolderTree(dir / "tree", 2);
    RecordMessageBoxes boxes;
    TStartRequest request;
    request.Paths = {Q(tree.root)};
    request.Convert = true;
    window->OpenStartRequest(request);
    QTRY_COMPARE(convertDialogs, 1);
    EXPECT_EQ(listedWhenOpened, int(tree.accepted.size()));
}

} // namespace
