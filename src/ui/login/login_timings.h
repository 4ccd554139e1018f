#pragma once

namespace login_ui {

// Waits of the sign-in window's flows; tests shorten them.
struct Timings {
    int login_defer_ms = 800;      // sign-in button loading state before the request
    int send_defer_ms = 500;       // send-code button "发送中..." before the send
    int form_defer_ms = 300;       // registration and reset loading state before the request
    int countdown_tick_ms = 1000;  // one second of a send-code countdown
    int stage_tick_ms = 16;        // character stage frame
    int stage_idle_ms = 1100;      // character stage back to idle after an outcome
};

}  // namespace login_ui
