#pragma once
// Makes the menus and the what's-new launcher for the form and binds their steps to the form's
// other areas.
#include <memory>

class TfPlendo;
class TMenus;
class TWhatsNew;

void MakeMenus(TfPlendo &form, std::unique_ptr<TMenus> &menus, std::unique_ptr<TWhatsNew> &whatsNew);
