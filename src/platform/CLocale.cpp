#include "platform/CLocale.h"

namespace {
locale_t CLocaleObject() {
    // Created once, kept for the life of the process.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}
}  // namespace

CLocaleC::CLocaleC() {
    const locale_t c = CLocaleObject();
    m_previous = c ? uselocale(c) : static_cast<locale_t>(nullptr);
}

CLocaleC::~CLocaleC() {
    if (m_previous) uselocale(m_previous);
}
