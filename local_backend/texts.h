#pragma once

#include "backend.h"

#include <string>

// Texts people read back: the labels refusals name, user names that cannot pass for someone else's,
// and text fields without control characters.
namespace backend {

// The Chinese label of a request member, as the application's forms name the field; the key itself
// for a member without one.
std::string field_label(const std::string& key);

// A text member (as text_member) that holds no C0 or C1 control character other than tab and line
// feed.
std::string plain_text_member(const json& body, const char* key, size_t max_chars);

// The Unicode compatibility form (NFKC) of a text: what a name typed in full width or with a ligature
// is stored and found as.
std::string compatibility_form(const std::string& text);

// A new user name as it is stored, or ApiError 400 naming what is wrong: empty, too long, with a
// control, format, invisible or space character other than the plain space, or with letters of
// scripts that are not written together.
std::string new_user_name(const std::string& typed, size_t max_chars);

// The form in which two user names count as the same: compatibility form, accents dropped, case
// folded.
std::string user_name_key(const std::string& name);

}  // namespace backend
