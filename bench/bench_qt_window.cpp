// The Qt window's figures, taken through the window itself (CHidBenchWindow with its
// widgets, on whatever display Qt is given), in wall time, each the median of several
// runs in this one process run. The program saves each edit at once (written out with
// fsync), so the figures of an edit hold its save, and closing a window that was not
// edited writes nothing.
//   qt_load_close_10k  data.ini of 10,000 rows: the window made and started (LoadList),
//                      shown until its first frame is drawn, and closed; qt_load_10k,
//                      qt_first_frame_10k and qt_close_10k its parts
//   qt_startup_empty   a fresh process to the first frame of the window: no data.ini
//   qt_startup_10k     the same with 10,000 rows
//   qt_delete_all_50k  50,000 rows shown: Ctrl+A in the list, the delete button and its
//                      save, until the window has caught up
//   qt_add_one_10k     10,000 rows shown: the add button with a number that goes into the
//                      middle, and its save, until the window has caught up
// Each line: name, median ms, runs, fastest, slowest.
//   bench_qt_window [RUNS [FOLDER]]    (the files go in FOLDER, default the current one)
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/resource.h"
#include "app/startup.h"
#include "platform/clock.h"
#include "shell_bench.h"
#include "compose/bench_platform.h"
#include "ui/qt/command_list.h"
#include "ui/qt/dialog_edit.h"
#include "ui/qt/hidbench_window.h"

extern char** environ;

namespace {

double NowMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Tells when the list has been drawn: the first paint of its viewport, at the end of the
// event that drew the window (an expose or an update request), once the frame is out.
class CFrameApp : public QApplication {
public:
    CFrameApp(int& argc, char** argv) : QApplication(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_watched && receiver == m_watched && event->type() == QEvent::Paint)
            m_painted = true;
        ++m_depth;
        bool result = QApplication::notify(receiver, event);
        if (--m_depth == 0 && m_painted && !m_frameDone) {
            m_frameDone = true;
            m_frameAt = NowMs();
        }
        return result;
    }

    void Watch(QObject* viewport)
    {
        m_watched = viewport;
        m_painted = m_frameDone = false;
    }
    // Runs the events until the watched widget's frame is out, or `timeoutMs` passed.
    bool WaitForFrame(double timeoutMs = 10000)
    {
        const double end = NowMs() + timeoutMs;
        while (!m_frameDone && NowMs() < end)
            processEvents(QEventLoop::AllEvents, 5);
        return m_frameDone;
    }
    double FrameAt() const { return m_frameAt; }

private:
    QObject* m_watched = nullptr;
    bool m_painted = false;
    bool m_frameDone = false;
    double m_frameAt = 0;
    int m_depth = 0;
};

// Everything that was posted, drawing included, is done.
void Settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents(QEventLoop::AllEvents);
}

struct CWindowRun {
    CSystemClock clock;
    SimBenchOptions options;
    std::unique_ptr<CBenchPlatform> devices;
    std::unique_ptr<CHidBenchWindow> window;

    // As the program starts: the machine's own devices, the key the program uses.
    explicit CWindowRun(const std::string& ini)
    {
        CStartup startup;
        devices.reset(new CBenchPlatform(false, options));
        window.reset(new CHidBenchWindow(devices->Platform(), clock, ini));
        startup.Configure(window->Core());
    }
    CCommandList* List() { return qobject_cast<CCommandList*>(window->Control(IDC_LIST)); }
    void Click(int id) { qobject_cast<QAbstractButton*>(window->Control(id))->click(); }
};

// The child of a start-up run: a program start as main() makes it, to the first frame.
int FirstFrameChild(int argc, char** argv)
{
    CFrameApp app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("HidBench"));
    CWindowRun run(argv[2]);
    run.window->Start();
    app.Watch(run.List()->viewport());
    run.window->show();
    if (!app.WaitForFrame())
        return 1;
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    printf("%lld\n", (long long)t.tv_sec * 1000000000LL + t.tv_nsec);
    fflush(stdout);
    // The figure is taken; how the process ends is not part of it.
    _exit(0);
}

// From the spawn of a fresh process to its first frame, in ms; negative on failure.
double StartupRun(const std::string& self, const std::string& ini)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string flag = "--first-frame";
    char* args[] = {const_cast<char*>(self.c_str()), &flag[0], const_cast<char*>(ini.c_str()), nullptr};
    pid_t pid;
    timespec t0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    char buffer[64] = {};
    ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (n <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    long long at = atoll(buffer);
    return (at - ((long long)t0.tv_sec * 1000000000LL + t0.tv_nsec)) / 1e6;
}

bool FileHolds(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::string got;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        got.append(buf, n);
    fclose(f);
    return got == bytes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && strcmp(argv[1], "--first-frame") == 0)
        return FirstFrameChild(argc, argv);
    const int runs = argc > 1 && atoi(argv[1]) > 0 ? atoi(argv[1]) : 7;
    const std::string dir = argc > 2 ? argv[2] : ".";
    const std::string self = "/proc/self/exe";
    char exe[4096] = {};
    if (readlink(self.c_str(), exe, sizeof exe - 1) <= 0)
        return 1;

    const std::string none = dir + "/bench-qt-none.ini";
    const std::string rows10k = dir + "/bench-qt-10k.ini";
    const std::string rows50k = dir + "/bench-qt-50k.ini";
    const std::string work = dir + "/bench-qt-work.ini";
    const std::string bytes10k = ShellBenchIni(10000, 2);
    const std::string bytes50k = ShellBenchIni(50000, 1);
    unlink(none.c_str());
    if (!WriteShellBenchFile(rows10k, bytes10k) || !WriteShellBenchFile(rows50k, bytes50k)) {
        fprintf(stderr, "cannot write in %s\n", dir.c_str());
        return 1;
    }
    bool ok = true;

    // Start-up first, the two kinds in turn, each a process of its own.
    std::vector<double> startEmpty, start10k;
    const auto start = [&](const std::string& ini) { return StartupRun(exe, ini); };
    ok = StartupFigures(runs, start, none, rows10k, &startEmpty, &start10k) && ok;

    CFrameApp app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("HidBench"));

    // Load, first frame and close, 10,000 rows; the first run warms up and is dropped.
    std::vector<double> loadClose, loadOnly, frameOnly, closeOnly;
    for (int r = 0; r <= runs; ++r) {
        WriteShellBenchFile(work, bytes10k);
        const double t0 = NowMs();
        CWindowRun run(work);
        run.window->Start();
        const double t1 = NowMs();
        app.Watch(run.List()->viewport());
        run.window->show();
        if (!app.WaitForFrame())
            ok = false;
        const double t2 = app.FrameAt();
        run.window->reject();
        const double t3 = NowMs();
        // Nothing was edited: the file stays as it was.
        if (run.List()->rowCount() != 10000 || !FileHolds(work, bytes10k))
            ok = false;
        if (r == 0)
            continue;
        loadClose.push_back(t3 - t0);
        loadOnly.push_back(t1 - t0);
        frameOnly.push_back(t2 - t1);
        closeOnly.push_back(t3 - t2);
    }

    // Select all and delete, 50,000 rows; the delete saves the list at once.
    std::vector<double> deleteAll;
    for (int r = 0; r < runs; ++r) {
        WriteShellBenchFile(work, bytes50k);
        CWindowRun run(work);
        run.window->Start();
        CCommandList* list = run.List();
        app.Watch(list->viewport());
        run.window->show();
        if (!app.WaitForFrame())
            ok = false;
        Settle();
        list->setFocus();
        const double t0 = NowMs();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
        QApplication::sendEvent(list, &press);
        Settle();
        if (list->SelectedCount() != 50000)
            ok = false;
        run.Click(IDC_DELETE);
        Settle();
        deleteAll.push_back(NowMs() - t0);
        if (list->rowCount() != 0 || FileSizeOf(work) != 0)
            ok = false;
        run.window->reject();
    }

    // One row added to 10,000, into the middle; the add saves the list at once.
    std::vector<double> addOne;
    {
        WriteShellBenchFile(work, bytes10k);
        CWindowRun run(work);
        run.window->Start();
        CCommandList* list = run.List();
        app.Watch(list->viewport());
        run.window->show();
        if (!app.WaitForFrame())
            ok = false;
        Settle();
        long size = FileSizeOf(work);
        for (int r = 0; r <= runs; ++r) {
            // Typed before the click: not part of the figure.
            qobject_cast<QLineEdit*>(run.window->Control(IDC_EDIT_NUMBER))->setText(QString::number(10001 + 2 * r));
            qobject_cast<QLineEdit*>(run.window->Control(IDC_EDIT_NAME))->setText(QStringLiteral("added"));
            qobject_cast<CDialogEdit*>(run.window->Control(IDC_EDIT_DATA))->SetText(QStringLiteral("01 02 03"));
            Settle();
            const double t0 = NowMs();
            run.Click(IDC_ADD);
            Settle();
            const double t = NowMs() - t0;
            const long now = FileSizeOf(work);
            if (list->rowCount() != 10001 + r || now == size)
                ok = false; // no row, or the file was not written
            size = now;
            if (r > 0)
                addOne.push_back(t);
        }
        run.window->reject();
    }

    unlink(rows10k.c_str());
    unlink(rows50k.c_str());
    unlink(work.c_str());
    PrintFigure("qt_load_close_10k", loadClose);
    PrintFigure("qt_load_10k", loadOnly);
    PrintFigure("qt_first_frame_10k", frameOnly);
    PrintFigure("qt_close_10k", closeOnly);
    PrintFigure("qt_startup_empty", startEmpty);
    PrintFigure("qt_startup_10k", start10k);
    PrintFigure("qt_delete_all_50k", deleteAll);
    PrintFigure("qt_add_one_10k", addOne);
    if (!ok) {
        fprintf(stderr, "bench_qt_window: a run went wrong (rows lost, no frame, or a save missing)\n");
        return 1;
    }
    return 0;
}
