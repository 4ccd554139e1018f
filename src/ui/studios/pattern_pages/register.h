#pragma once

// Hands the pattern extract and pattern export pages' builders to the designer window. Call once before
// the first window is made; calling again changes nothing.
namespace pattern_pages {
void register_pages();
}
