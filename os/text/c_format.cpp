/*
 * Switches the locale of the calling thread alone, so a scope must end on the thread that began
 * it.
 */
#include "os/text/c_format.h"

namespace os {

namespace {

locale_t cLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

} // namespace

CLocaleScope::CLocaleScope() {
    if (locale_t c = cLocale()) previous_ = uselocale(c);
}

CLocaleScope::~CLocaleScope() {
    if (previous_) uselocale(previous_);
}

} // namespace os
