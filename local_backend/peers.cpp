#include "backend.h"
#include "wire.h"

#include <cstdio>
#include <regex>

#ifndef QOVA_VERSION
#define QOVA_VERSION "0.0.0"
#endif

// The SMS push path and the update manifest.
namespace backend {

void LocalBackend::install_peers(Routes& server) {
    server.Get(R"(/send/([A-Za-z0-9_-]{1,64}))", [this](const httplib::Request& req, httplib::Response& res) {
        static const std::regex code_pattern("^[0-9]{4,8}$");
        const std::string phone = req.get_param_value("targets");
        const std::string code = req.get_param_value("code");
        if (!is_valid_phone(phone)) {
            send_json(res, 400, json{{"detail", "手机号格式不正确"}});
            return;
        }
        if (!std::regex_match(code, code_pattern)) {
            send_json(res, 400, json{{"detail", "验证码格式不正确"}});
            return;
        }
        std::string sign = req.get_param_value("name").substr(0, 64);
        for (char& c : sign)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                c = '?';
        // No message goes out from here: whoever runs the local back end reads the code on this console.
        std::printf("短信验证码 手机号=%s 验证码=%s 签名=%s\n", phone.c_str(), code.c_str(), sign.c_str());
        std::fflush(stdout);
        // Delivered: from now on this code proves the phone for one registration or reset.
        phone_codes_.remember(phone, code, now());
        send_json(res, 200, json{{"code", 0}, {"message", "发送成功"}});
    });

    server.Get("/update/manifest.json", [](const httplib::Request&, httplib::Response& res) {
        send_json(res, 200,
                  json{{"version", QOVA_VERSION},
                       {"download_url", ""},
                       {"notes", "本地服务：当前已是最新版本"},
                       {"force", false}});
    });
}

}  // namespace backend
