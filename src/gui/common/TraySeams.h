#pragma once
// Test hooks of the tray icon: whether a notification area exists, and the balloons it shows.
// Offscreen there is no notification area, so a test simulates one to reach the tray's path.
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <optional>

// True when the desktop has a notification area (or a test says so).
bool TrayAvailable();
// Overrides TrayAvailable for windows created afterwards; std::nullopt asks the system again.
void SetTrayAvailableOverride(std::optional<bool> available);

struct TrayBalloon {
    QString Title;
    QString Text;
    QSystemTrayIcon::MessageIcon Icon;
    int TimeoutMs;
};
// When set, balloons are handed to the recorder instead of being shown. Pass {} to remove.
using TrayBalloonRecorder = std::function<void(const TrayBalloon&)>;
void SetTrayBalloonRecorder(TrayBalloonRecorder recorder);
