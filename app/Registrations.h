#pragma once
// Registrations: the windows behind the main window's actions, registered at start under the names
// the actions use (foundation/WindowRegistry.h), so that each action is enabled and opens its window
// the way it should: once (OpenFormSingle), as a modal dialog, or anew at each request.

// Registers every window that exists; later calls register them again (harmless).
void RegisterApplicationWindows();
