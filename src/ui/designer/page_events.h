#pragma once

// What the window and the generation end tell a page; a page that keeps nothing to refresh or clear
// leaves both alone.
class PageEvents {
  public:
    virtual ~PageEvents() = default;
    // Navigation has just shown the page.
    virtual void shown() {}
    // A generation ended, successfully or not: the page drops its pending result slots.
    virtual void clear_loading() {}
};
