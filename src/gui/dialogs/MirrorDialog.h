#pragma once
// File > Mirror a Library: a library folder kept as MP3 in a destination for a device. The user
// picks the two folders (or a pair synced before) and a device profile, sees what a sync would
// do, and runs it; the sync's conversion run shows in the conversion window like any other. The
// dialog stays open afterwards and says what the sync did.
#include "core/mirror/DeviceProfile.h"
#include "core/mirror/MirrorPlan.h"
#include "core/mirror/MirrorSync.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TBatchWindow;

class TMirrorDialog : public QDialog {
    Q_OBJECT
public:
    explicit TMirrorDialog(QWidget* owner = nullptr);
    ~TMirrorDialog() override;

    // Test hook: the item encoder of the syncs this dialog starts gets wrapped by it.
    TMirrorSync::TEncoderWrap EncoderWrap;
    // When a sync starts, and once it has ended, with its totals (on the user-interface thread).
    std::function<void()> OnSyncStart;
    std::function<void(const TMirrorTotals&)> OnSyncEnd;

private:
    QComboBox* ComboRecent_;
    QLineEdit* EditSource_;
    QPushButton* ButtonSource_;
    QLineEdit* EditDest_;
    QPushButton* ButtonDest_;
    QComboBox* ComboProfile_;
    QLabel* LabelProfile_; // what the chosen profile sets
    QCheckBox* CheckChecksum_;
    QCheckBox* CheckKeepRemoved_;
    QPlainTextEdit* TextPreview_;
    QPushButton* ButtonPreview_;
    QPushButton* ButtonRun_;
    QPushButton* ButtonClose_;

    std::vector<TDeviceProfile> profiles_;
    std::vector<TRecentMirror> recent_;
    // The preview shown is of the choices as they stand: Enter runs a sync only for what the
    // user saw, and previews again once a choice changes.
    bool previewed_ = false;
    std::unique_ptr<TMirrorSync> sync_;
    TBatchWindow* batch_ = nullptr; // while the sync's run is shown
    bool syncing_ = false;

    void FillRecent();
    void RecentChosen();
    void ProfileChosen();
    void BrowseSource();
    void BrowseDest();
    void ChoicesChanged();
    void Preview();
    void Run();
    // The request for the choices as they stand; nothing, with a box shown, when a folder is
    // missing.
    std::optional<TMirrorRequest> Request() const;
    // The plan of `request`, or nothing, with the error box shown, when it cannot be made.
    std::optional<TMirrorPlan> Plan(const TMirrorRequest& request) const;
    void ShowDone(const TMirrorTotals& totals, const std::string& destination);
};
