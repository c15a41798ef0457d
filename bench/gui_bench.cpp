// gui_bench: the merge dialog and the unlock dialog against `rux merge` and `rux extract` on
// many small files, taking turns, so that the windows' event pumping shows up as a ratio.
//
//   gui_bench --rux PATH [--folders N] [--per-folder N] [--runs N] [--goal RATIO] [--work DIR]
//
// The dialogs run offscreen with their boxes answered through the program's seam, and the
// settings in a private folder. Both sides flush the container (the job does); neither side
// flushes exported files.

#include "export_job.h"
#include "merge_form.h"
#include "message_box.h"
#include "unlock_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Times the same merge and the same export through a dialog and through the rux program, and
// compares the medians. Each side comes as a function that prepares a run and returns an action;
// only the action is timed, so clearing old output and filling in a dialog stay out of the
// figures. The merge has to be compared first, because the containers it leaves are what the two
// export sides read. Failures gather in one flag that decides the exit status, while a missed goal
// is only printed.
struct Options {
    QString rux;
    int folders = 200;
    int per_folder = 100;
    int runs = 5;
    double goal = 1.1; ///< the window's median at most this many times rux's
    QString work;
};

// Typed twice into the merge dialog and written to rux's standard input, so that both sides work
// with the same one.
const QString password = QStringLiteral("bench");

// Reads names and values in pairs and refuses an unknown name. toInt gives 0 for a text that is no
// number, so "--runs x" fails the check for positive counts at the end. That check also makes sure
// that median gets at least one value.
bool parse_options(const QStringList& args, Options& options) {
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& name = args[i];
        const QString& value = args[i + 1];
        if (name == QLatin1String("--rux"))
            options.rux = value;
        else if (name == QLatin1String("--folders"))
            options.folders = value.toInt();
        else if (name == QLatin1String("--per-folder"))
            options.per_folder = value.toInt();
        else if (name == QLatin1String("--runs"))
            options.runs = value.toInt();
        else if (name == QLatin1String("--goal"))
            options.goal = value.toDouble();
        else if (name == QLatin1String("--work"))
            options.work = value;
        else
            return false;
    }
    return !options.rux.isEmpty() && options.folders > 0 && options.per_folder > 0 &&
           options.runs > 0;
}

// folders × per_folder random files of 4 KiB.
void make_files(const QString& root, const Options& options) {
    // The fixed seed gives the same bytes at every start, so separate starts measure equal input.
    // A block is 4096 / 8 = 512 words, drawn anew for each file.
    std::mt19937_64 random(7);
    std::vector<std::uint64_t> block(4096 / sizeof(std::uint64_t));
    for (int f = 0; f < options.folders; ++f) {
        // Padded to three digits, so folder 7 is folder007. The defaults make 200 × 100 = 20000
        // files.
        const QString folder = root + QStringLiteral("/folder%1").arg(f, 3, 10, QLatin1Char('0'));
        QDir().mkpath(folder);
        for (int i = 0; i < options.per_folder; ++i) {
            for (auto& word : block)
                word = random();
            std::ofstream out(
                (folder + QStringLiteral("/file%1").arg(i, 3, 10, QLatin1Char('0'))).toStdString(),
                std::ios::binary);
            out.write(reinterpret_cast<const char*>(block.data()),
                      static_cast<std::streamsize>(block.size() * sizeof(block[0])));
        }
    }
}

// Looks a widget up by object name and type. The result is null if the dialog has no such child,
// so callers check it before use.
template <typename T> T* child(QWidget* dialog, const char* name) {
    return dialog->findChild<T*>(QString::fromLatin1(name));
}

// Milliseconds of one call, after the disk has caught up with earlier runs.
double timed(const std::function<bool()>& work, bool& ok) {
    ::sync();
    QElapsedTimer timer;
    timer.start();
    // work() stands first so that it runs even after an earlier failure. ok can turn false here
    // but never back to true.
    ok = work() && ok;
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Takes a copy, as sorting would otherwise reorder the caller's times. Needs at least one value;
// of four it gives the third smallest.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool run_rux(const QString& rux, const QStringList& args) {
    QProcess process;
    // Output goes straight to the null device instead of through pipes, so this process has none
    // of it to read while rux is being timed.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(rux, args);
    // -1 waits without a limit, here and for the end of the process; Qt's default of 30 seconds
    // could cut off a long run.
    if (!process.waitForStarted(-1))
        return false;
    // The line end completes the password, and closing the channel gives rux an end of input. Qt
    // closes it only after the written bytes have gone out.
    process.write((password + QLatin1Char('\n')).toUtf8());
    process.closeWriteChannel();
    process.waitForFinished(-1);
    // The exit code means nothing after a crash, so the exit status is asked first.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Opens and fills the dialog; the returned action is the click on OK, the part that is timed.
using Action = std::function<bool()>;
using Prepared = std::function<Action()>;

Action merge_in_dialog(const QString& source, const QString& target) {
    // With the old target gone, a file found there after the click was made by this run.
    QFile::remove(target);
    // Shared, because the action has to keep the dialog alive after this function has returned.
    auto dialog = std::make_shared<rux::MergeForm>(
        nullptr, rux::Queue{{(source + QStringLiteral("/*")).toStdString(), std::string("r")}});
    dialog->show();
    auto* name = child<QLineEdit>(dialog.get(), "tbn");
    auto* first = child<QLineEdit>(dialog.get(), "tbp");
    auto* second = child<QLineEdit>(dialog.get(), "tbr");
    auto* save_to = child<QLineEdit>(dialog.get(), "tbs");
    auto* ok = child<QPushButton>(dialog.get(), "cbo");
    // A missing widget gives an action that fails, so the comparison ends as an error and no null
    // pointer is used.
    if (!name || !first || !second || !save_to || !ok)
        return [] { return false; };
    name->setText(QStringLiteral("bench"));
    first->setText(password);
    second->setText(password);
    save_to->setText(target);
    // Against `rux merge --scrambled`: the same kind on both sides.
    if (auto* seal = child<QCheckBox>(dialog.get(), "cseal"))
        seal->setChecked(false);
    // The button belongs to the dialog and would dangle if the dialog were not captured with it.
    // click() calls the connected slots directly, so the timed part lasts until they return.
    return [dialog, ok, target] {
        ok->click();
        return QFile::exists(target);
    };
}

Action merge_on_command_line(const Options& options, const QString& source, const QString& target) {
    QFile::remove(target);
    // options is held by reference and has to outlive the action, as main's does; the paths are
    // copied. The whole life of the process is timed, its start included.
    return [&options, source, target] {
        return run_rux(options.rux,
                       {QStringLiteral("merge"), QStringLiteral("--scrambled"),
                        QStringLiteral("--password-stdin"), QStringLiteral("--overwrite"), target,
                        QStringLiteral("-r"), source});
    };
}

Action export_in_dialog(const QString& container, const QString& folder) {
    // Both sides export into this one folder in turn, so each clears away the other's files before
    // its own timed part.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    // The key admin mode would hand over: the older kind opens without its password there.
    rux::ContainerFailure refused;
    const auto locked = rux::LockedContainer::open(container.toStdString(), refused);
    if (!locked || locked->unlock_as_admin({}))
        return [] { return false; };
    auto dialog = std::make_shared<rux::UnlockForm>(nullptr, container, locked->key());
    // The listing is loaded before the action is handed out, so the window's time covers only what
    // the click sets off.
    if (!dialog->wait_for_listing() || !dialog->loaded())
        return [] { return false; };
    dialog->show();
    auto* export_folder = child<QLineEdit>(dialog.get(), "tbd");
    auto* start = child<QPushButton>(dialog.get(), "cbe");
    if (!export_folder || !start)
        return [] { return false; };
    export_folder->setText(folder + QLatin1Char('/'));
    return [dialog, start] {
        start->click();
        return true;
    };
}

Action export_on_command_line(const Options& options, const QString& container,
                              const QString& folder) {
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return [&options, container, folder] {
        return run_rux(options.rux, {QStringLiteral("extract"), QStringLiteral("--password-stdin"),
                                     QStringLiteral("--overwrite"), container, folder});
    };
}

// Runs both sides in turn after one untimed round of each; prints medians and the ratio.
bool compare(const char* work, const Options& options, const Prepared& window,
             const Prepared& command_line) {
    const int runs = options.runs;
    // The first pair of brackets prepares the run, the second performs it.
    bool ok = window()();
    ok = command_line()() && ok;
    std::vector<double> window_ms;
    std::vector<double> command_line_ms;
    for (int i = 0; i < runs; ++i) {
        // The argument is evaluated before timed begins, so the preparation is over before the
        // flush and the clock. The action, and the dialog it holds, is destroyed only after timed
        // has returned, so taking the dialog down is not counted either.
        window_ms.push_back(timed(window(), ok));
        command_line_ms.push_back(timed(command_line(), ok));
    }
    // For instance, 1050 ms against 1000 ms is 1.05 and passes the default goal, while 1200 ms
    // gives 1.20 and does not. An error takes the place of either verdict.
    const double ratio = median(window_ms) / median(command_line_ms);
    std::printf("  %-10s window %8.1f ms   rux %8.1f ms   ratio %.2f (goal <= %.2f)  %s\n", work,
                median(window_ms), median(command_line_ms), ratio, options.goal,
                !ok                     ? "ERROR"
                : ratio <= options.goal ? "pass"
                                        : "FAIL");
    std::fflush(stdout);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform when the application object is made, so this has to come before it. A
    // platform already set in the environment is kept.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    Options options;
    if (!parse_options(app.arguments(), options)) {
        std::fprintf(stderr, "usage: gui_bench --rux PATH [--folders N] [--per-folder N] "
                             "[--runs N] [--goal RATIO] [--work DIR]\n");
        return 1;
    }
    // Qt adds a random suffix to the name and deletes the folder with its contents when scratch
    // goes out of scope.
    QTemporaryDir scratch(options.work.isEmpty() ? QDir::tempPath() + QStringLiteral("/gui_bench")
                                                 : options.work + QStringLiteral("/gui_bench"));
    if (!scratch.isValid())
        return 2;
    // Paths and test mode are set before the first dialog exists, so that no dialog can read the
    // user's own settings or wait for an answer.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, scratch.filePath("user"));
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, scratch.filePath("system"));
    rux::MessageBox::enable_test_mode(true);

    const QString source = scratch.filePath("B");
    const QString window_target = scratch.filePath("window.rux");
    const QString command_line_target = scratch.filePath("command_line.rux");
    const QString folder = scratch.filePath("fresh");
    make_files(source, options);

    bool ok = compare(
        "merge", options, [&] { return merge_in_dialog(source, window_target); },
        [&] { return merge_on_command_line(options, source, command_line_target); });
    // compare stands before ok, so the export is measured even if the merge failed.
    ok = compare(
             "export", options, [&] { return export_in_dialog(window_target, folder); },
             [&] { return export_on_command_line(options, command_line_target, folder); }) &&
         ok;
    return ok ? 0 : 2;
}
