/*
 * Translates between family codes and model names through one constant table that both directions
 * search, so a code without an entry there is unknown to both.
 */
#include "monitor/MonitorFamily.h"

#include <cctype>

namespace {
struct FamilyName {
    int code;
    const char* name;
};
const FamilyName kFamilies[] = {
    {FAMILY_TALVEN, "TALVEN"},       {FAMILY_QUILLON, "QUILLON"},     {FAMILY_QUILLON_ZR, "QUILLON-ZR"},
    {FAMILY_MONOBOX, "MONOBOX"},     {FAMILY_HQZ, "HQZ"},             {FAMILY_ZEFIR_HQZ, "ZEFIR HQZ"},
    {FAMILY_ZEFIR, "ZEFIR"},         {FAMILY_VOSKA_250, "VOSKA 250"}, {FAMILY_VOSKA_PLUS, "VOSKA PLUS"},
    {FAMILY_DUOBOX, "DUOBOX"},
};

std::string Folded(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == ' ' || c == '-' || c == '_' || c == '\t') continue;
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}
}  // namespace

const char* FamilyModelName(int family) {
    for (const auto& f : kFamilies)
        if (f.code == family) return f.name;
    // Never null: ParseFamilyName reads the first character of the result unchecked.
    return "";
}

int ParseFamilyName(const std::string& text) {
    const std::string key = Folded(text);
    if (key.empty()) return -1;
    bool digits = true;
    for (char c : key) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (digits) {
        // Keeps std::stoi within range; "07" still gives 7, "007" is refused.
        if (key.size() > 2) return -1;
        const int code = std::stoi(key);
        // Gaps and FAMILY_NONE have no name, so "4" and "11" give -1.
        return FamilyModelName(code)[0] ? code : -1;
    }
    // Whole folded names are compared: "zefir_hqz" becomes "ZEFIRHQZ" and cannot match "ZEFIR".
    for (const auto& f : kFamilies)
        if (Folded(f.name) == key) return f.code;
    return -1;
}
