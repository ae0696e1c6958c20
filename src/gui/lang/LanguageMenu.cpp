// The View > Language submenu and applying a language file to the main window.
#include "core/lang/LanguageFile.h"
#include "core/settings/SettingsKeys.h"
#include "core/settings/IniFile.h"
#include "core/settings/Unit_Util.h"
#include "gui/app/Seams.h"
#include "gui/app/main.h"
#include "gui/lang/UiTexts.h"

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The largest font size taken from a language file; beyond it the window would not fit a screen.
constexpr int MaxFontSize = 72;

// The main menu's items and the "string" keys of their captions.
std::vector<std::pair<const char*, QAction*>> CaptionItems(const TFormMain& f) {
    return {
        {"a10000", f.File1->menuAction()},
        {"a10001", f.Addfile1},
        {"a10002", f.RemoveSelected1},
        {"a10003", f.RemoveAll1},
        {"a10004", f.Exit1},
        {"a10005", f.VIew1->menuAction()},
        {"a10006", f.ToolBar},
        {"a10007", f.StatusBar},
        {"a10008", f.SelFlat},
        {"a10009", f.Convert1->menuAction()},
        {"a10010", f.WAVtoMP31},
        {"a10011", f.Option1->menuAction()},
        {"a10012", f.General1},
        {"a10013", f.MP3Option1},
        {"a10027", f.Help->menuAction()},
        {"a10028", f.Context},
        {"a10029", f.FAQPages1},
        {"a10030", f.ShowTips1},
        {"a10034", f.AboutTessaline1},
        {"c10000", f.AddFolder1},
        {"c10000", f.AddFolder2},
    };
}

// The language an item stands for. Items keep their file's name beside the caption, so a name
// holding "&" still finds its file; a caption alone loses its accelerator marks.
std::string ItemLanguage(const QAction* item) {
    const QVariant stored = item->data();
    if (stored.isValid()) return stored.toByteArray().toStdString();
    QString caption = item->text();
    caption.remove(QLatin1Char('&'));
    return caption.toStdString();
}

void ApplyLanguageFile(TFormMain& form, const std::string& name) {
    const LanguageFile file(AppDir, name);
    form.FontCharset = file.Charset();
    QFont font = form.font();
    const int size = file.FontSize();
    font.setPointSize(size > 0 ? std::min(size, MaxFontSize) : LanguageFile::DefaultFontSize);
    form.setFont(font);
    // Every key is read with an empty default: a missing key leaves its item without a caption.
    for (const auto& [key, item] : CaptionItems(form))
        item->setText(QString::fromStdString(file.Text(key)));
    for (size_t n = 0; n < form.MessageTexts.size(); ++n)
        form.MessageTexts[n] = QString::fromStdString(file.Text("b1000" + std::to_string(n)));
}

} // namespace

void TFormMain::InitLanguage() {
    CurrentLanguage = ReadKey(IniFile(SettingsFile()), Keys::Language);
    BuildLanguageMenu();
    SetTextLanguage(CurrentLanguage);
    if (CurrentLanguage.empty() || IsEnglishLanguage(CurrentLanguage)) {
        // The built-in captions, also when an earlier window of this run showed another language.
        for (const auto& [key, item] : CaptionItems(*this))
            for (const TextEntry& e : AllTexts())
                if (std::string_view(e.Key) == key) item->setText(Tx(e.Id));
        SetDefaultMessages();
    } else {
        ApplyLanguageFile(*this, CurrentLanguage);
    }
    ApplyTexts();
}

void TFormMain::BuildLanguageMenu() {
    int count = 0;
    for (const std::string& fileName : ListLanguageFiles(LanguageFolderFor(AppDir))) {
        const std::string name = LanguageNameOf(fileName);
        auto* item = new QAction(this);
        item->setObjectName(QStringLiteral("A%1").arg(count++));
        // "&" in a file name is shown as it is, not taken for an accelerator mark.
        item->setText(QString::fromStdString(name).replace(QLatin1Char('&'), QStringLiteral("&&")));
        item->setData(QByteArray::fromStdString(name));
        item->setCheckable(true);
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

void TFormMain::ApplyLanguage(const QString& Name) {
    ApplyLanguageFile(*this, Name.toStdString());
}

void TFormMain::LanguageItemClick(QAction* Item) {
    if (!Item) return;
    const std::string name = ItemLanguage(Item);
    // Stored first: a failed write ends the click with nothing changed.
    IniFile ini(SettingsFile());
    TKeyWrites().Set(Keys::Language, name).WriteTo(ini);
    CurrentLanguage = name;
    SetTextLanguage(name);
    // Also for English: after a click the texts always come from a file.
    ApplyLanguageFile(*this, name);
    ApplyTexts();
    if (CheckedLanguageItem) CheckedLanguageItem->setChecked(false);
    Item->setChecked(true);
    CheckedLanguageItem = Item;
}
