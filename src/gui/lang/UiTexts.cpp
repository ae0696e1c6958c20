#include "gui/lang/UiTexts.h"

#include "core/settings/Unit_Util.h"

namespace {

struct Loaded {
    TextCatalog Catalog;
    std::string AppDir;
    std::string Language;
    bool Valid = false;
};

Loaded& Cache() {
    static Loaded loaded;
    return loaded;
}

// The texts of CurrentLanguage under AppDir: read again only when either has changed since, so
// whoever sets the language (the menu, a test, a window of an earlier run) is always followed.
const TextCatalog& Current() {
    Loaded& c = Cache();
    if (!c.Valid || c.AppDir != AppDir || c.Language != CurrentLanguage)
        SetTextLanguage(CurrentLanguage);
    return c.Catalog;
}

} // namespace

QString Tx(TextId id) {
    return QString::fromStdString(Current().Get(id));
}

QString TxPlain(TextId id) {
    QString text = Tx(id);
    // "&&" stands for a shown "&"; a single "&" marks the accelerator.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text.trimmed();
}

void SetTextLanguage(const std::string& language) {
    Loaded& c = Cache();
    c.Catalog = TextCatalog::ForLanguage(AppDir, language);
    c.AppDir = AppDir;
    c.Language = language;
    c.Valid = true;
}
