// The naming rules of the generated sources: identifiers from file names,
// and which names C or C++ cannot take.
#include "embed.h"

#include <algorithm>
#include <iterator>

namespace {

bool is_identifier_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Sorted, for binary search. C23's keywords are included: newer compilers
// default to it, and an array named "true" or "typeof" would not compile.
const char *const kCKeywords[] = {
    "_Alignas", "_Alignof", "_Atomic", "_BitInt", "_Bool", "_Complex", "_Decimal128", "_Decimal32", "_Decimal64",
    "_Generic", "_Imaginary", "_Noreturn", "_Static_assert", "_Thread_local", "alignas", "alignof", "auto", "bool",
    "break", "case", "char", "const", "constexpr", "continue", "default", "do", "double", "else", "enum", "extern",
    "false", "float", "for", "goto", "if", "inline", "int", "long", "nullptr", "register", "restrict", "return",
    "short", "signed", "sizeof", "static", "static_assert", "struct", "switch", "thread_local", "true", "typedef",
    "typeof", "typeof_unqual", "union", "unsigned", "void", "volatile", "while"};

const char *const kCxxKeywords[] = {
    "and", "and_eq", "asm", "bitand", "bitor", "catch", "char16_t", "char32_t", "char8_t", "class", "co_await",
    "co_return", "co_yield", "compl", "concept", "const_cast", "consteval", "constinit", "decltype", "delete",
    "dynamic_cast", "explicit", "export", "friend", "mutable", "namespace", "new", "noexcept", "not", "not_eq",
    "operator", "or", "or_eq", "private", "protected", "public", "reinterpret_cast", "requires", "static_cast",
    "template", "this", "throw", "try", "typeid", "typename", "using", "virtual", "wchar_t", "xor", "xor_eq"};

template <size_t N>
bool listed(const char *const (&words)[N], const std::string &name) {
    return std::binary_search(std::begin(words), std::end(words), name,
                              [](const std::string &a, const std::string &b) { return a < b; });
}

}  // namespace

std::string file_name(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string c_characters(const std::string &text) {
    std::string out;
    bool in_sequence = false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += is_identifier_char(c) ? c : '_';
            in_sequence = false;
        } else if (byte >= 0xC0 || !in_sequence) {
            // A lead byte (or a stray continuation byte) starts a character.
            out += '_';
            in_sequence = true;
        }
    }
    return out;
}

std::string upper_case(const std::string &text) {
    std::string out = text;
    for (char &c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

bool valid_prefix(const std::string &prefix) {
    return std::all_of(prefix.begin(), prefix.end(), is_identifier_char) && (prefix.empty() || !is_digit(prefix[0]));
}

std::string derive_identifier(const std::string &prefix, const std::string &path) {
    const std::string name = file_name(path);
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string id = prefix + c_characters(stem);
    if (!id.empty() && is_digit(id[0])) {
        id.insert(0, "_");
    }
    return id;
}

NameKind classify_name(const std::string &name) {
    if (name.empty() || !valid_prefix(name)) {
        return NameKind::not_identifier;
    }
    if (listed(kCKeywords, name)) {
        return NameKind::c_keyword;
    }
    return listed(kCxxKeywords, name) ? NameKind::cxx_keyword : NameKind::usable;
}
