// Formatting numbers in the C locale, whatever locale the process runs in: a decimal comma of
// the user's locale never appears in a number written while a CLocaleScope lives.
#pragma once
#include <locale.h>

namespace os {

// For its lifetime the calling thread formats numbers in the C locale (uselocale).
class CLocaleScope {
public:
    CLocaleScope();
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_ = static_cast<locale_t>(0);
};

} // namespace os
