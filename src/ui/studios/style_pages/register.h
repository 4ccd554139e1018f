#pragma once

// Hands the text to style, style to line art and line art to style pages' builders to the designer
// window. Call once before the first window is made; calling again changes nothing.
namespace style_pages {
void register_pages();
}
