#pragma once
// Finds a control of a window by its object name, the way the window's own code names it:
//
//     Child<QTreeWidget>(window, "MainListView")->topLevelItemCount()
//     Child<QAction>(window, "Exit1")->trigger()
//
// The search goes through all descendants (menus, their actions, the tray icon, dialogs the
// window owns). A control that is missing, or is not a T, fails the test at once with both names
// instead of handing back a null pointer to crash on later. Header-only: GUI tests only.
#include <QObject>
#include <QString>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tsln::test {

template <class T> T* Child(const QObject& parent, const char* name) {
    if (T* child = parent.findChild<T*>(QString::fromLatin1(name))) return child;
    const std::string message = std::string("no ") + T::staticMetaObject.className() + " named \"" +
                                name + "\" in \"" + parent.objectName().toStdString() + "\"";
    // Recorded first, so the failure shows even when the throw lands in a Qt callback.
    ADD_FAILURE() << message;
    throw std::runtime_error(message);
}

template <class T> T* Child(const QObject* parent, const char* name) {
    return Child<T>(*parent, name);
}

} // namespace tsln::test
