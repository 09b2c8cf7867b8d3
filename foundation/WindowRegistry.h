#pragma once
// WindowRegistry: the windows and services of later subsystems that the main window's actions open,
// registered by the application at start under the name of their window class ("TFListeTitres",
// "TFRequeteSQL"...), so that foundation never includes a later subsystem. The main window enables
// an action only while the window behind it is registered.

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

// Opens the window (once, new or modal, as it should) with the arguments its action passes
// (a saved query name, a dictionary of settings...); the result is what the window reports back
// (the update dialog: true when an installer was started), or an invalid QVariant.
using TWindowOpener = std::function<QVariant(const QVariantMap &args)>;

void RegisterWindow(const QString &windowClass, TWindowOpener opener);
void UnregisterWindow(const QString &windowClass);
void UnregisterWindows();
bool IsWindowRegistered(const QString &windowClass);
// Runs the registered opener; an unregistered window does nothing and returns an invalid QVariant.
QVariant OpenRegisteredWindow(const QString &windowClass, const QVariantMap &args = {});

// Tells listeners (the main window's actions) that the registrations changed.
class TWindowRegistryNotifier : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void changed();
};
TWindowRegistryNotifier &WindowRegistryNotifier();
