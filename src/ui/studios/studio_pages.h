#pragma once

// Hands the generation pages' builders to the designer window. Call once before the first window is
// made; calling again changes nothing.
namespace studio_pages {
void register_pages();
}
