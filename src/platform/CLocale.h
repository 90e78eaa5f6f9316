// Numbers in commands, replies, acquisition files, snapshots and the tool's
// output are always written and read in the C form ("1.5", never "1,5"),
// whatever locale the process was given (a Qt application object sets the
// process locale from the environment).
#pragma once

#include <locale.h>

// While it lives, the calling thread formats and reads numbers (the printf
// and scanf families, strtod) in the C locale; the thread's previous locale
// comes back when it goes. Nests; other threads are not affected.
class CLocaleC {
public:
    CLocaleC();
    ~CLocaleC();
    CLocaleC(const CLocaleC&) = delete;
    CLocaleC& operator=(const CLocaleC&) = delete;

private:
    locale_t m_previous;
};
