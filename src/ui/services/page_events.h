#pragma once

// What the window tells a page; a page that keeps nothing to refresh leaves it alone.
class PageEvents {
  public:
    virtual ~PageEvents() = default;
    // Navigation has just shown the page.
    virtual void shown() {}
    // A sign-in opened the window: what the page keeps of earlier runs starts afresh.
    virtual void signed_in() {}
};
