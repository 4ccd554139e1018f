# Seconds the slowest tests take on a 2-core machine. ctest starts the costliest first, so a small
# machine's last minutes are not one long test alone while the other core idles; a build that has run its
# suite before goes by ctest's own timings. Tests not listed cost less than these.
set(qova_test_costs
  local_backend_fair_shares 53
  imaging_png 39
  local_backend_peers 29
  ui_layout_pages 26
  ui_layout_keyboard_focus 21
  studios_realtime_design_page 20
  ui_layout_accessibility 15
  app_result_views 15
  ai_fitting 14
  designer_account_views 13
  local_backend_trusted_devices 12
  local_backend_server_loop 11
  local_backend_code_sends 10
  designer_libraries 10
  app_controller 9
  local_backend_api 8
  designer_my_page 8
  store_schema 8
  ui_layout_theme 8
  designer_main_window_services 8
  designer_main_window 7
  designer_billing_link 7
  local_backend_hostile_input 7
  local_backend_first_start 6
  login_local_backend 5
  ui_layout_placeholders 5
  ai_transport 5
  local_backend_slow_clients 4)
while(qova_test_costs)
  list(POP_FRONT qova_test_costs name seconds)
  set(QOVA_TEST_COST_${name} ${seconds})
endwhile()
