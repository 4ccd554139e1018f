#pragma once

// Hands the print replace page's builder to the designer window. Call before the first window is made;
// calling again changes nothing.
namespace print_replace_pages {
void register_pages();
}
