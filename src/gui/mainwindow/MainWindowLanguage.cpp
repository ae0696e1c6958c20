// The View > Language submenu and applying a language file to the main window.
#include "core/io/IniFile.h"
#include "core/lang/LanguageFile.h"
#include "core/settings/Options.h"
#include "core/settings/SettingsKeys.h"
#include "gui/common/AppState.h"
#include "gui/common/Seams.h"
#include "gui/common/UiTexts.h"
#include "gui/mainwindow/MainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The largest font size taken from a language file; beyond it the window would not fit a screen.
constexpr int MaxFontSize = 72;

// The language an item stands for. Items keep their file's name beside the caption, so a name
// holding "&" still finds its file; a caption alone loses its accelerator marks.
std::string ItemLanguage(const QAction* item) {
    const QVariant stored = item->data();
    if (stored.isValid()) return stored.toByteArray().toStdString();
    QString caption = item->text();
    caption.remove(QLatin1Char('&'));
    return caption.toStdString();
}

} // namespace

std::vector<std::pair<const char*, QAction*>> TMainWindow::CaptionItems() const {
    return {
        {"a10000", File1->menuAction()},
        {"a10001", Addfile1},
        {"a10002", RemoveSelected1},
        {"a10003", RemoveAll1},
        {"a10004", Exit1},
        {"a10005", VIew1->menuAction()},
        {"a10006", ToolBar},
        {"a10007", StatusBar},
        {"a10008", SelFlat},
        {"a10009", Convert1->menuAction()},
        {"a10010", WAVtoMP31},
        {"a10011", Option1->menuAction()},
        {"a10012", General1},
        {"a10013", MP3Option1},
        {"a10027", Help->menuAction()},
        {"a10028", Context},
        {"a10029", FAQPages1},
        {"a10030", ShowTips1},
        {"a10034", AboutTessaline1},
        {"c10000", AddFolder1},
        {"c10000", AddFolder2},
    };
}

void TMainWindow::InitLanguage() {
    CurrentLanguage = ReadKey(IniFile(SettingsFile()), Keys::Language);
    BuildLanguageMenu();
    SetTextLanguage(CurrentLanguage);
    if (CurrentLanguage.empty() || IsEnglishLanguage(CurrentLanguage)) {
        // The built-in captions, also when an earlier window of this run showed another language.
        for (const auto& [key, item] : CaptionItems())
            for (const TextEntry& e : AllTexts())
                if (std::string_view(e.Key) == key) item->setText(Tx(e.Id));
        SetDefaultMessages();
    } else {
        ApplyLanguage(QString::fromStdString(CurrentLanguage));
    }
    ApplyTexts();
}

void TMainWindow::BuildLanguageMenu() {
    int count = 0;
    // One choice: the items show as options of one group, not as check boxes.
    auto* choice = new QActionGroup(Language);
    choice->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const std::string& fileName : ListLanguageFiles(LanguageFolderFor(AppDir))) {
        const std::string name = LanguageNameOf(fileName);
        auto* item = new QAction(this);
        item->setObjectName(QStringLiteral("A%1").arg(count++));
        // Each language by its own name, so whoever reads it finds it whatever the window's
        // language is now; a file that gives none goes by its file's name. "&" is shown as it
        // is, not taken for an accelerator mark.
        std::string shown = LanguageFile(AppDir, name).Text(TextEntryOf(TextId::LanguageName).Key);
        if (shown.empty()) shown = name;
        item->setText(
            QString::fromStdString(shown).replace(QLatin1Char('&'), QStringLiteral("&&")));
        item->setData(QByteArray::fromStdString(name));
        item->setCheckable(true);
        choice->addAction(item);
        if (CurrentLanguage == name) {
            item->setChecked(true);
            CheckedLanguageItem = item;
        }
        Language->addAction(item);
        // The handler moves the check mark itself, so the automatic flip is undone first.
        connect(item, &QAction::triggered, this, [this, item](bool checked) {
            item->setChecked(!checked);
            RunGuarded([&] { LanguageItemClick(item); });
        });
    }
}

void TMainWindow::ApplyLanguage(const QString& Name) {
    const LanguageFile file(AppDir, Name.toStdString());
    FontCharset = file.Charset();
    QFont face = font();
    const int size = file.FontSize();
    face.setPointSize(size > 0 ? std::min(size, MaxFontSize) : LanguageFile::DefaultFontSize);
    setFont(face);
    // Every key is read with an empty default: a missing key leaves its item without a caption.
    for (const auto& [key, item] : CaptionItems())
        item->setText(QString::fromStdString(file.Text(key)));
    for (size_t n = 0; n < MessageTexts.size(); ++n)
        MessageTexts[n] = QString::fromStdString(file.Text("b1000" + std::to_string(n)));
}

void TMainWindow::LanguageItemClick(QAction* Item) {
    if (!Item) return;
    const std::string name = ItemLanguage(Item);
    // Stored first: a failed write ends the click with nothing changed.
    IniFile ini(SettingsFile());
    TKeyWrites().Set(Keys::Language, name).WriteTo(ini);
    CurrentLanguage = name;
    SetTextLanguage(name);
    // Also for English: after a click the texts always come from a file.
    ApplyLanguage(QString::fromStdString(name));
    ApplyTexts();
    if (CheckedLanguageItem) CheckedLanguageItem->setChecked(false);
    Item->setChecked(true);
    CheckedLanguageItem = Item;
}
