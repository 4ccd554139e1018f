# Values the installation chooses; a preset (or -D) sets them and they land in
# bin/configs/installation.json beside the program. The remote addresses default to reserved names
# that never resolve (RFC 2606), so a build nobody configured sends nothing anywhere.
set(QOVA_API_BASE_URL_DEFAULT "https://api.qova.invalid/api" CACHE STRING "Default back-end base address")
set(QOVA_RELAY_BASE_URL "https://relay.qova.invalid" CACHE STRING "Image-model relay origin")
set(QOVA_TEXT_MODEL_BASE_URL "https://text.qova.invalid" CACHE STRING "Text-model origin (messages and chat-completions paths)")
set(QOVA_SMS_PUSH_BASE_URL "https://push.qova.invalid" CACHE STRING "SMS push service origin")
set(QOVA_SMS_TEMPLATE_ID "qova-verify" CACHE STRING "SMS push template id")
set(QOVA_SHOP_URL "https://shop.qova.invalid" CACHE STRING "Recharge-card shop page")
set(QOVA_CONTACT_ID "QovaAI" CACHE STRING "Contact id shown in the contact dialogs")
set(QOVA_ADMIN_INITIAL_PASSWORD "" CACHE STRING "Initial administrator password (empty: drawn at random)")

set(QOVA_INSTALLATION_JSON ${CMAKE_BINARY_DIR}/bin/configs/installation.json)
configure_file(${PROJECT_SOURCE_DIR}/configs/installation.json.in ${QOVA_INSTALLATION_JSON} @ONLY)
file(COPY ${PROJECT_SOURCE_DIR}/assets DESTINATION ${CMAKE_BINARY_DIR}/bin)
if(EXISTS ${PROJECT_SOURCE_DIR}/configs/fabric_profiles.json)
  configure_file(${PROJECT_SOURCE_DIR}/configs/fabric_profiles.json ${CMAKE_BINARY_DIR}/bin/configs/fabric_profiles.json COPYONLY)
endif()
