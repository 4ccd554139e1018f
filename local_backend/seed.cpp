#include "backend.h"
#include "ledger.h"
#include "storage.h"
#include "wire.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

// A seed file fills a data folder that holds no accounts yet: {"accounts": [...], "settings": {key:
// value}}. It goes in with the schema in one transaction, together with a record of which seed it was,
// so a start cut short anywhere leaves a folder the next start seeds again. Nothing of it is kept when
// any part is wrong, and no error names a password.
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

struct Seed {
    std::string digest;  // of the file's bytes: which seed filled a folder
    std::vector<SeedAccount> accounts;
    std::vector<std::pair<std::string, std::string>> settings;
};

Seed read_seed(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("无法读取种子文件 " + path);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string bytes = buffer.str();
    const json seed = json::parse(bytes, nullptr, false);
    if (seed.is_discarded() || !seed.is_object())
        throw std::runtime_error("种子文件不是 JSON 对象");

    Seed out;
    out.digest = sha256_hex(bytes);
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
        // The passwords file holds one account per line, fields split by a tab.
        if (has_control_chars(s.password))
            throw std::runtime_error(where + ": password 不能包含控制字符");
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
        out.accounts.push_back(std::move(s));
    }

    const json map = seed.value("settings", json::object());
    if (!map.is_object())
        throw std::runtime_error("settings 必须是对象");
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it.value().is_string())
            out.settings.emplace_back(it.key(), it.value().get<std::string>());
        else if (it.value().is_number() || it.value().is_boolean())
            out.settings.emplace_back(it.key(), it.value().dump());
        else
            throw std::runtime_error("settings." + it.key() + " 必须是文本或数字");
    }
    return out;
}

// Which seed filled the folder; "" for a folder that holds accounts from elsewhere (made before folders
// recorded their seed, or without one); nothing while it holds no accounts.
std::optional<std::string> seed_of_folder(Connection& db) {
    if (db.tableExists("backend_state")) {
        Prepared q(db, "SELECT value FROM backend_state WHERE key = 'seed'");
        if (q.executeStep())
            return q.getColumn(0).getString();
    }
    if (db.tableExists("accounts")) {
        Prepared q(db, "SELECT 1 FROM accounts LIMIT 1");
        if (q.executeStep())
            return std::string();
    }
    return std::nullopt;
}

// Written whole under a temporary name and renamed, owner-only from the first byte.
void write_private_file(const std::string& path, const std::string& text,
                        const std::function<void()>& before_rename) {
    const std::string temp = path + ".tmp";
    const auto failed = [&](const char* what) {
        return std::runtime_error(std::string("无法写入种子密码文件 ") + path + "（" + what + "）：" +
                                  std::strerror(errno));
    };
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw failed("open");
    // A leftover file of that name may carry wider rights than the ones asked for here.
    bool ok = ::fchmod(fd, 0600) == 0;
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !ok) {
        const std::runtime_error e = failed("write");
        ::unlink(temp.c_str());
        throw e;
    }
    before_rename();
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        const std::runtime_error e = failed("rename");
        ::unlink(temp.c_str());
        throw e;
    }
}

}  // namespace

bool LocalBackend::apply_seed(const std::string& path, std::string* error) {
    try {
        prepare_folder(path);
        return true;
    } catch (const std::exception& e) {
        *error = e.what();
    }
    return false;
}

void LocalBackend::step(const char* name) const {
    if (options_.startup_step)
        options_.startup_step(name);
}

void LocalBackend::prepare_folder(const std::string& seed_path) {
    std::optional<Seed> seed;
    if (!seed_path.empty())
        seed = read_seed(seed_path);
    step("opened");

    // Hashing is slow; do it before taking the write lock, and only for a folder that needs the seed.
    std::vector<std::string> hashes;
    if (seed && !storage_->run([](Connection& db) { return seed_of_folder(db); }))
        for (const SeedAccount& s : seed->accounts)
            hashes.push_back(hash_password(s.password));
    step("hashed");

    const qint64 t = now();
    const std::optional<std::string> filled_by = storage_->run([&](Connection& db) {
        WriteTransaction tx(db);
        create_schema(db);
        std::optional<std::string> current = seed_of_folder(db);
        // Another back end on the folder may have seeded it since the look above.
        if (seed && !current && hashes.size() == seed->accounts.size()) {
            try {
                Prepared q(db,
                           "INSERT INTO accounts (role, username, email, phone, password_hash, balance, "
                           "company_name, is_approved, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
                for (size_t i = 0; i < seed->accounts.size(); ++i) {
                    const SeedAccount& s = seed->accounts[i];
                    bind_values(q, s.role, s.username, s.email, s.phone, hashes[i], s.balance, s.company_name,
                                s.is_approved ? 1 : 0, local_time(t));
                    q.exec();
                    q.reset();
                    if (s.balance > 0)
                        add_transaction(db, db.getLastInsertRowid(), "recharge", s.balance, "初始点数",
                                        local_time(t));
                }
                for (const auto& kv : seed->settings)
                    put_setting(db, kv.first, kv.second);
                step("seeding");
                Prepared mark(db, "INSERT OR REPLACE INTO backend_state (key, value) VALUES ('seed', ?)");
                bind_values(mark, seed->digest);
                mark.exec();
            } catch (const SQLite::Exception& e) {
                // Constraint texts name columns, never values.
                throw std::runtime_error(std::string("种子数据无法写入（用户名、手机号或邮箱重复？）：") +
                                         e.what());
            }
            current = seed->digest;
        }
        tx.commit();
        committed_ = true;
        return current;
    });
    step("committed");

    // Again at every start with the same seed, so a start cut short between the commit and this file
    // still leaves the passwords the folder's accounts were made with.
    if (seed && !options_.seed_passwords_path.empty() && filled_by == seed->digest) {
        std::string text = "# Seed accounts of the local back end (this machine only): user name, password\n";
        for (const SeedAccount& s : seed->accounts)
            text += s.username + "\t" + s.password + "\n";
        write_private_file(options_.seed_passwords_path, text, [this] { step("passwords"); });
    }
}

}  // namespace backend
