// Every window in every shipped language at a 14-point font: no text is cut (each control is at
// least as large as its text needs), no two controls overlap, every control has an accessible
// name, every control that takes the keyboard can be reached with Tab, and no Alt+letter key is
// claimed twice in one window.
#include "core/lang/LanguageFile.h"
#include "core/settings/Options.h"
#include "gui/common/AppState.h"
#include "gui/dialogs/AboutDialog.h"
#include "gui/dialogs/BatchWindow.h"
#include "gui/dialogs/ConvertDialog.h"
#include "gui/dialogs/MirrorDialog.h"
#include "gui/dialogs/OptionsDialog.h"
#include "gui/dialogs/RunReportWindow.h"
#include "gui/dialogs/TipDialog.h"
#include "gui/mainwindow/MainWindow.h"
#include "support/MainWindowFixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tsln::test::MainWindowFixture;

constexpr int TestPointSize = 14;
const char* const Languages[] = {"English", "German", "French", "Spanish", "Russian"};

std::string Name(const QWidget* w) {
    std::string path = w->objectName().toStdString();
    for (const QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        if (!p->objectName().isEmpty()) path = p->objectName().toStdString() + "/" + path;
    return path.empty() ? w->metaObject()->className() : path;
}

std::string Text(const QWidget* w) {
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text().toStdString();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text().toStdString();
    if (auto* g = qobject_cast<const QGroupBox*>(w)) return g->title().toStdString();
    if (auto* c = qobject_cast<const QComboBox*>(w)) return c->currentText().toStdString();
    return {};
}

// The controls of a window that are on screen.
std::vector<QWidget*> ShownControls(QWidget* window) {
    std::vector<QWidget*> shown;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (!w->isWindow() && w->isVisibleTo(window) && w->window() == window) shown.push_back(w);
    return shown;
}

// What is wrong with the sizes of a window's controls, one line per fault.
std::vector<std::string> SizeFaults(QWidget* window) {
    std::vector<std::string> faults;
    auto fault = [&](QWidget* w, const std::string& what) {
        std::ostringstream s;
        s << window->objectName().toStdString() << ": " << Name(w) << " \"" << Text(w) << "\" "
          << what << " (has " << w->width() << "x" << w->height() << ")";
        faults.push_back(s.str());
    };
    for (QWidget* w : ShownControls(window)) {
        QSize need;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().isEmpty() ||
                label->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored)
                continue; // a place for a path or a hint, cut on purpose
            if (label->wordWrap()) {
                if (label->heightForWidth(label->width()) > label->height())
                    fault(w,
                          "needs height " + std::to_string(label->heightForWidth(label->width())));
                continue;
            }
            need = label->sizeHint();
        } else if (qobject_cast<QAbstractButton*>(w) && !qobject_cast<QToolButton*>(w)) {
            need = w->sizeHint();
        } else if (qobject_cast<QGroupBox*>(w) || qobject_cast<QComboBox*>(w) ||
                   qobject_cast<QAbstractSpinBox*>(w)) {
            need = w->minimumSizeHint();
            if (auto* combo = qobject_cast<QComboBox*>(w)) need = combo->sizeHint();
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->tabRect(i).width() <
                        tabs->fontMetrics().horizontalAdvance(tabs->tabText(i).remove('&')) ||
                    tabs->tabRect(i).right() >= tabs->width())
                    fault(w, "cuts tab \"" + tabs->tabText(i).toStdString() + "\"");
            continue;
        } else if (auto* bar = qobject_cast<QMenuBar*>(w)) {
            for (QAction* a : bar->actions())
                if (a->isVisible() && bar->actionGeometry(a).right() > bar->width())
                    fault(w, "pushes \"" + a->text().toStdString() + "\" off the bar");
            continue;
        } else {
            continue;
        }
        if (w->width() < need.width() || w->height() < need.height())
            fault(w, "needs " + std::to_string(need.width()) + "x" + std::to_string(need.height()));
    }
    // Controls of one parent must not lie on each other.
    const auto shown = ShownControls(window);
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j) {
            QWidget* a = shown[i];
            QWidget* b = shown[j];
            if (a->parentWidget() != b->parentWidget() ||
                qobject_cast<QTabWidget*>(a->parentWidget()) ||
                a->objectName().startsWith(QLatin1String("qt_")) ||
                b->objectName().startsWith(QLatin1String("qt_")))
                continue;
            if (!a->geometry().intersects(b->geometry())) continue;
            // The tab widget's own parts and a scroll area's bars are drawn over each other.
            if (!(qobject_cast<QLabel*>(a) || qobject_cast<QAbstractButton*>(a) ||
                  qobject_cast<QGroupBox*>(a) || qobject_cast<QComboBox*>(a) ||
                  qobject_cast<QLineEdit*>(a) || qobject_cast<QAbstractSpinBox*>(a) ||
                  qobject_cast<QAbstractSlider*>(a)))
                continue;
            fault(a, "overlaps " + Name(b));
        }
    return faults;
}

// Controls a screen reader would announce without a name.
std::vector<std::string> NamelessControls(QWidget* window) {
    std::vector<std::string> faults;
    for (QWidget* w : ShownControls(window)) {
        const bool control =
            qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
            qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
            qobject_cast<QAbstractSlider*>(w) || qobject_cast<QAbstractItemView*>(w) ||
            qobject_cast<QGroupBox*>(w) || qobject_cast<QStatusBar*>(w) ||
            w->inherits("QToolBar") || w->inherits("TLedIndicator") ||
            (qobject_cast<QLabel*>(w) && !qobject_cast<QLabel*>(w)->pixmap().isNull());
        if (!control || qobject_cast<QLineEdit*>(w->parentWidget()) ||
            qobject_cast<QAbstractSpinBox*>(w->parentWidget()) ||
            qobject_cast<QComboBox*>(w->parentWidget()) ||
            qobject_cast<QAbstractItemView*>(w->parentWidget()) ||
            w->objectName().startsWith(QLatin1String("qt_")))
            continue; // parts Qt builds inside a control
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        const QString name = a ? a->text(QAccessible::Name).trimmed() : QString();
        if (name.isEmpty()) faults.push_back(window->objectName().toStdString() + ": " + Name(w));
        // A picture says nothing to a screen reader: it needs words beside its name.
        auto* tool = qobject_cast<QToolButton*>(w);
        const bool pictureOnly = (tool && tool->text().isEmpty()) || w->inherits("TLedIndicator");
        if (pictureOnly && w->accessibleDescription().trimmed().isEmpty())
            faults.push_back(window->objectName().toStdString() + ": " + Name(w) +
                             " has no description");
    }
    return faults;
}

// Controls that take the keyboard but that Tab never reaches.
std::vector<std::string> UnreachableControls(QWidget* window) {
    std::set<QWidget*> chain;
    QWidget* w = window;
    for (int i = 0; i < 500; ++i) {
        w = w->nextInFocusChain();
        if (w == window) break;
        chain.insert(w);
    }
    std::vector<std::string> faults;
    for (QWidget* c : ShownControls(window))
        if ((c->focusPolicy() & Qt::TabFocus) && c->isEnabled() && !chain.count(c) &&
            !c->focusProxy())
            faults.push_back(window->objectName().toStdString() + ": " + Name(c));
    return faults;
}

// Alt+letter keys that two shown controls of one window both claim: Qt then only moves the
// focus between them on each press and activates neither, so the key does nothing useful.
std::vector<std::string> SharedAltKeys(QWidget* window) {
    std::map<QChar, std::vector<std::string>> claims;
    const auto claim = [&](const QString& text, const std::string& who) {
        for (int i = 0; i + 1 < text.size(); ++i) {
            if (text[i] != '&') continue;
            if (text[i + 1] != '&') claims[text[i + 1].toLower()].push_back(who);
            ++i;
        }
    };
    for (QWidget* w : ShownControls(window)) {
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            claim(b->text(), Name(w));
        else if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy())
            claim(l->text(), Name(w));
        else if (auto* g = qobject_cast<QGroupBox*>(w); g && g->isCheckable())
            claim(g->title(), Name(w));
        else if (auto* tabs = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < tabs->count(); ++i)
                claim(tabs->tabText(i), Name(w) + "[" + std::to_string(i) + "]");
    }
    std::vector<std::string> faults;
    for (const auto& [key, who] : claims) {
        if (who.size() < 2) continue;
        std::string line =
            window->objectName().toStdString() + ": Alt+" + QString(key).toStdString() + " for";
        for (const std::string& w : who)
            line += " " + w;
        faults.push_back(line);
    }
    return faults;
}

std::string Join(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines)
        all += "\n  " + l;
    return all;
}

class WindowsWalk : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        // The shipped files, each asking for the larger font as a language file can.
        const fs::path source = fs::path(std::getenv("TSLN_SOURCE_DIR")) / "data" / "language";
        fs::create_directories(dir / "language");
        for (const auto& entry : fs::directory_iterator(source)) {
            // Line by line rather than std::regex, which trips GCC 12's uninitialised-use warning
            // in the sanitizer build.
            std::ifstream in(entry.path());
            std::ofstream out(dir / "language" / entry.path().filename());
            for (std::string line; std::getline(in, line);) {
                if (line.rfind("Size=", 0) == 0) line = "Size=" + std::to_string(TestPointSize);
                out << line << '\n';
            }
        }
        AppOptions = {};
        ResetConvertStruct();
    }
    void TearDown() override {
        ResetConvertStruct();
        MainWindowFixture::TearDown();
    }

    // Every window of the program, opened over a main window in `language`, handed to `check`.
    void WalkWindows(const char* language, const std::function<void(QWidget*)>& check) {
        WriteSettings(std::string("[Window]\nstartup=0\nlanguage=") + language + "\n");
        TMainWindow& w = Start();
        // English uses the built-in texts and font: the larger font is asked for as a user would
        // by choosing the English file from the menu.
        if (IsEnglishLanguage(language)) w.LanguageItemClick(w.findChild<QAction*>("A0"));
        EXPECT_EQ(w.font().pointSize(), TestPointSize);
        w.show();
        w.resize(638, 468);
        QCoreApplication::processEvents();
        check(&w);

        auto open = [&](QDialog* dialog) {
            dialog->show();
            QCoreApplication::processEvents();
            check(dialog);
            delete dialog;
        };
        for (int page : {0, 1}) {
            AppOptions.OptionsPage = page;
            open(new TOptionsDialog(&w));
        }
        open(new TConvertDialog(&w));
        open(new TMirrorDialog(&w));
        open(new TAboutDialog(&w));
        auto* tips = new TTipDialog(&w);
        tips->Tips = {QStringLiteral("A tip that is long enough to need more than one line of the "
                                     "dialog at a larger font, in any language.")};
        open(tips);
        // The last run's report, with an item of every result to filter by.
        TRunReport report;
        for (const char* result : {"error", "success", "skipped", "cancelled"}) {
            TReportItem item;
            item.Input = (dir / "some recording.wav").string();
            item.Output = (dir / "some recording.mp3").string();
            item.Result = result;
            report.Items.push_back(item);
        }
        KeepLastRunReport(report);
        open(new TRunReportWindow(&w));
        // The conversion window is shown only while it converts; it is checked laid out, with
        // a row for each of the two files it would start with.
        TBatchPlan plan;
        for (const char* name : {"some recording", "another recording"}) {
            TPlannedItem item;
            item.Source = (dir / (std::string(name) + ".wav")).string();
            item.Output = (dir / (std::string(name) + ".mp3")).string();
            item.Outcome = TItemOutcome::Convert;
            plan.Items.push_back(item);
        }
        auto* progress = new TBatchWindow(&w, plan, AppOptions, 2);
        progress->setAttribute(Qt::WA_DontShowOnScreen);
        // Showing it would start the run; its layouts, the rows' too, are run as showing would.
        for (QLayout* layout : progress->findChildren<QLayout*>())
            layout->activate();
        check(progress);
        delete progress;
        window.reset();
    }
};

TEST_F(WindowsWalk, NoTextIsCutAtFourteenPointsInAnyLanguage) {
    for (const char* language : Languages) {
        SCOPED_TRACE(language);
        std::vector<std::string> faults;
        WalkWindows(language, [&](QWidget* window) {
            for (const std::string& f : SizeFaults(window))
                faults.push_back(f);
        });
        EXPECT_TRUE(faults.empty()) << Join(faults);
    }
}

TEST_F(WindowsWalk, EveryControlHasAnAccessibleNameAndIsReachable) {
    for (const char* language : {"English", "Russian"}) {
        SCOPED_TRACE(language);
        std::vector<std::string> nameless;
        std::vector<std::string> unreachable;
        WalkWindows(language, [&](QWidget* window) {
            for (const std::string& f : NamelessControls(window))
                nameless.push_back(f);
            for (const std::string& f : UnreachableControls(window))
                unreachable.push_back(f);
        });
        EXPECT_TRUE(nameless.empty()) << "without an accessible name:" << Join(nameless);
        EXPECT_TRUE(unreachable.empty()) << "not reached by Tab:" << Join(unreachable);
    }
}

TEST_F(WindowsWalk, NoTwoControlsOfAWindowShareAnAltKey) {
    for (const char* language : Languages) {
        SCOPED_TRACE(language);
        std::vector<std::string> faults;
        WalkWindows(language, [&](QWidget* window) {
            for (const std::string& f : SharedAltKeys(window))
                faults.push_back(f);
        });
        EXPECT_TRUE(faults.empty()) << Join(faults);
    }
}

} // namespace
