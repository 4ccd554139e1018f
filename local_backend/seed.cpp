#include "backend.h"
#include "ledger.h"
#include "storage.h"
#include "wire.h"

#include <cmath>
#include <fstream>
#include <sstream>

// A seed file fills a new data folder: {"accounts": [...], "settings": {key: value}}. Nothing of it is
// kept when any part is wrong, and no error names a password.
namespace backend {

namespace {

struct SeedAccount {
    std::string role, username, password, phone, email, company_name;
    double balance = 0;
    bool is_approved = false;
};

std::string seed_text(const json& obj, const char* key, const std::string& where) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return {};
    if (!it->is_string())
        throw std::runtime_error(where + ": " + key + " 必须是文本");
    return it->get<std::string>();
}

}  // namespace

bool LocalBackend::apply_seed(const std::string& path, std::string* error) {
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            throw std::runtime_error("无法读取种子文件 " + path);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const json seed = json::parse(buffer.str(), nullptr, false);
        if (seed.is_discarded() || !seed.is_object())
            throw std::runtime_error("种子文件不是 JSON 对象");

        std::vector<SeedAccount> accounts;
        const json list = seed.value("accounts", json::array());
        if (!list.is_array())
            throw std::runtime_error("accounts 必须是列表");
        for (size_t i = 0; i < list.size(); ++i) {
            const json& a = list[i];
            const std::string where = "accounts[" + std::to_string(i) + "]";
            if (!a.is_object())
                throw std::runtime_error(where + " 必须是对象");
            SeedAccount s;
            s.role = seed_text(a, "role", where);
            s.username = trim(seed_text(a, "username", where));
            s.password = seed_text(a, "password", where);
            s.phone = trim(seed_text(a, "phone", where));
            s.email = trim(seed_text(a, "email", where));
            s.company_name = trim(seed_text(a, "company_name", where));
            if (s.role != "admin" && s.role != "designer" && s.role != "supplier")
                throw std::runtime_error(where + ": role 必须是 admin、designer 或 supplier");
            if (s.username.empty() || has_control_chars(s.username))
                throw std::runtime_error(where + ": username 无效");
            if (s.password.empty() || s.password.find('\0') != std::string::npos || s.password.size() > 72)
                throw std::runtime_error(where + ": password 必须是1到72字节的文本");
            if (a.contains("balance")) {
                if (!a["balance"].is_number() || !std::isfinite(a["balance"].get<double>()) ||
                    a["balance"].get<double>() < 0)
                    throw std::runtime_error(where + ": balance 必须是非负数");
                s.balance = from_cents(to_cents(a["balance"].get<double>()));
            }
            if (a.contains("is_approved")) {
                if (!a["is_approved"].is_boolean())
                    throw std::runtime_error(where + ": is_approved 必须是 true 或 false");
                s.is_approved = a["is_approved"].get<bool>();
            }
            accounts.push_back(std::move(s));
        }

        std::vector<std::pair<std::string, std::string>> settings;
        const json map = seed.value("settings", json::object());
        if (!map.is_object())
            throw std::runtime_error("settings 必须是对象");
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (it.value().is_string())
                settings.emplace_back(it.key(), it.value().get<std::string>());
            else if (it.value().is_number() || it.value().is_boolean())
                settings.emplace_back(it.key(), it.value().dump());
            else
                throw std::runtime_error("settings." + it.key() + " 必须是文本或数字");
        }

        // Hashing is slow; do it before taking the lock.
        std::vector<std::string> hashes;
        for (const SeedAccount& s : accounts)
            hashes.push_back(hash_password(s.password));

        const qint64 t = now();
        storage_->run([&](SQLite::Database& db) {
            WriteTransaction tx(db);
            SQLite::Statement q(db,
                                "INSERT INTO accounts (role, username, email, phone, password_hash, balance, "
                                "company_name, is_approved, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
            for (size_t i = 0; i < accounts.size(); ++i) {
                const SeedAccount& s = accounts[i];
                q.bind(1, s.role);
                q.bind(2, s.username);
                q.bind(3, s.email);
                q.bind(4, s.phone);
                q.bind(5, hashes[i]);
                q.bind(6, s.balance);
                q.bind(7, s.company_name);
                q.bind(8, s.is_approved ? 1 : 0);
                q.bind(9, local_time(t));
                q.exec();
                q.reset();
                if (s.balance > 0)
                    add_transaction(db, db.getLastInsertRowid(), "recharge", s.balance, "初始点数",
                                    local_time(t));
            }
            for (const auto& kv : settings)
                put_setting(db, kv.first, kv.second);
            tx.commit();
        });
        return true;
    } catch (const SQLite::Exception& e) {
        // Constraint texts name columns, never values.
        *error = std::string("种子数据无法写入（用户名、手机号或邮箱重复？）：") + e.what();
    } catch (const std::exception& e) {
        *error = e.what();
    }
    return false;
}

}  // namespace backend
