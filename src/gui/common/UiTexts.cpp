#include "gui/common/UiTexts.h"

#include "core/settings/Options.h"
#include "gui/common/AppState.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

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

// The reason forms, most specific first (a form that begins another must come after it: "Cannot
// open file %1: %2" before "Cannot open file %1"), then the details a reason holds, which are
// worded on their own when the reason's form is.
constexpr TextId ReasonForms[] = {
    TextId::ReasonDamaged,
    TextId::ReasonReadError,
    TextId::ReasonReadErrorOnly,
    TextId::ReasonWriteError,
    TextId::ReasonWriteError2,
    TextId::ReasonCannotOpenWhy,
    TextId::ReasonCannotOpen,
    TextId::ReasonCannotCreateWhy,
    TextId::ReasonCannotCreate,
    TextId::ReasonCannotCreateFolderWhy,
    TextId::ReasonCannotCreateFolder,
    TextId::ReasonCannotWriteFolder,
    TextId::ReasonCannotMoveTo,
    TextId::ReasonCannotMove,
    TextId::ReasonCannotRemove,
    TextId::ReasonNotType,
    TextId::ReasonUnsupported,
    TextId::ReasonChannels,
    TextId::ReasonFormat,
    TextId::ReasonSameOutput,
    TextId::ReasonPattern,
    TextId::ReasonVerify,
    TextId::ReasonSplit,
    TextId::ReasonNoOutput,
    TextId::ReasonRange,
    TextId::SkipExists,
    TextId::SkipNotOlder,
    TextId::ReasonCutShort,
    TextId::ReasonBadCue,
    TextId::ReasonByCue,
    TextId::ReasonAlbumGain,
    TextId::ReasonNotTrashed,
    TextId::ReasonIsInput,
    TextId::ReasonIsOutput,
    TextId::ReasonCaseInput,
    TextId::ReasonCaseOutput,
    TextId::ReasonBeingConverted,
    TextId::ReasonOutsideFolder,
    TextId::ReasonFolderLinkOut,
    TextId::ReasonLinkToProc,
    TextId::ReasonLinkToKind,
    TextId::ReasonNotRegular,
    TextId::ReasonProcFile,
    TextId::KindPipe,
    TextId::KindCharDevice,
    TextId::KindBlockDevice,
    TextId::KindSocket,
    TextId::KindSpecial,
    TextId::WavNoData,
    TextId::WavNoFmt,
    TextId::WavFmtShort,
    TextId::WavRifx,
    TextId::WavSubFormat,
    TextId::WavFormatTag,
    TextId::WavBlockAlign,
    TextId::WavBits,
    TextId::WavBitPcm,
    TextId::WavBitFloat,
    TextId::WavCompression,
    TextId::WavRateRange,
    TextId::WavRate,
    TextId::CueIsSheet,
    TextId::CueNotAudioTrack,
    TextId::CueNoFile,
    TextId::CueNoIndex,
    TextId::CueOrder,
    TextId::CueImageMissing,
    TextId::CueImageNotAudio,
    TextId::CueUnreadable,
    TextId::CueNoTracks,
    TextId::CueTooLarge,
    TextId::CueNotSheet,
    TextId::CueCannotReadWhy,
    TextId::CueCannotRead,
    TextId::PictureTooLarge,
    TextId::PictureCoverFile,
    TextId::PictureInId3,
    TextId::PictureInFile,
    TextId::PictureLeftOutWhy,
    TextId::ErrNoEntry,
    TextId::ErrAccess,
    TextId::ErrIsDir,
    TextId::ErrNotDir,
    TextId::ErrNoSpace,
    TextId::ErrReadOnly,
    TextId::ErrExists,
    TextId::ErrLoop,
    TextId::ErrNameTooLong,
    TextId::ErrPerm,
    TextId::ErrIo,
    TextId::ErrQuota,
    TextId::ErrCrossDevice,
};

// The English form as a pattern: each %N takes any text. A form that ends in fixed words may be
// followed by ": <something>" (a failure line names its source after the reason).
struct ReasonPattern {
    TextId Id;
    QRegularExpression Match;
    std::vector<int> Numbers; // the placeholder of each capture, in order
    bool Tail = false;
};

const std::vector<ReasonPattern>& ReasonPatterns() {
    static const std::vector<ReasonPattern> patterns = [] {
        std::vector<ReasonPattern> out;
        static const QRegularExpression placeholder(QStringLiteral("%([1-9])"));
        for (TextId id : ReasonForms) {
            const QString english = QString::fromUtf8(TextEntryOf(id).English);
            ReasonPattern p{id, {}, {}, false};
            QString rx = QStringLiteral("^");
            qsizetype at = 0;
            for (auto it = placeholder.globalMatch(english); it.hasNext();) {
                const auto m = it.next();
                rx += QRegularExpression::escape(english.mid(at, m.capturedStart() - at));
                rx += QStringLiteral("(.*)");
                p.Numbers.push_back(m.captured(1).toInt());
                at = m.capturedEnd();
            }
            rx += QRegularExpression::escape(english.mid(at));
            p.Tail = at < english.size() || p.Numbers.empty();
            if (p.Tail) rx += QStringLiteral("(: .*)?");
            rx += QStringLiteral("$");
            p.Match.setPattern(rx);
            p.Match.setPatternOptions(QRegularExpression::DotMatchesEverythingOption);
            out.push_back(std::move(p));
        }
        return out;
    }();
    return patterns;
}

// Puts the parts into a translated form in one pass, so a part holding "%2" stays as it is.
QString FillForm(const QString& form, const std::vector<QString>& parts) {
    QString out;
    for (qsizetype i = 0; i < form.size(); ++i) {
        const QChar c = form[i];
        if (c == QLatin1Char('%') && i + 1 < form.size() && form[i + 1].isDigit()) {
            const int n = form[i + 1].digitValue();
            if (n >= 1 && size_t(n) <= parts.size()) {
                out += parts[size_t(n - 1)];
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

} // namespace

QString TxReason(const QString& reason) {
    // English needs no work, and a language that leaves a form untranslated shows it as it is.
    for (const ReasonPattern& p : ReasonPatterns()) {
        const QRegularExpressionMatch m = p.Match.match(reason);
        if (!m.hasMatch()) continue;
        const QString form = Tx(p.Id);
        if (form == QString::fromUtf8(TextEntryOf(p.Id).English)) return reason;
        std::vector<QString> parts(
            p.Numbers.empty() ? 0 : size_t(*std::max_element(p.Numbers.begin(), p.Numbers.end())));
        for (size_t i = 0; i < p.Numbers.size(); ++i) {
            const QString part = m.captured(int(i) + 1);
            // A reason inside a reason ("Verify failed: Read Error: ...") is worded too.
            parts[size_t(p.Numbers[i] - 1)] = part.isEmpty() ? part : TxReason(part);
        }
        QString out = FillForm(form, parts);
        if (p.Tail) out += m.captured(int(p.Numbers.size()) + 1);
        return out;
    }
    return reason;
}

QString TxReason(const std::string& reason) {
    return TxReason(QString::fromStdString(reason));
}

QString SizeText(uint64_t bytes) {
    const QLocale locale;
    if (bytes < 1024) return Tx(TextId::SizeBytes).arg(locale.toString(qulonglong(bytes)));
    return locale.formattedDataSize(qint64(bytes), 2, QLocale::DataSizeTraditionalFormat);
}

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

QString TxTip(TextId id) {
    return QStringLiteral("<p>") + TxPlain(id).toHtmlEscaped() + QStringLiteral("</p>");
}

void SetTextLanguage(const std::string& language) {
    Loaded& c = Cache();
    c.Catalog = TextCatalog::ForLanguage(AppDir, language);
    c.AppDir = AppDir;
    c.Language = language;
    c.Valid = true;
}
