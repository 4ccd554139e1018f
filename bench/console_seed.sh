#!/bin/sh
# Seeds an administrator's local store as a studio's is after a while, straight in SQL: at scale S,
# 200*S accounts, 1,000*S ledger rows across them and 1,000*S recharge cards of one value (50), a third
# of them used within the last days. CARDS overrides the card count (e.g. CARDS=33340).
# Usage: bench/console_seed.sh <bench_console_tables binary> <store file> <scale>
set -eu
bench=$1
store=$2
scale=$3
users=$((200 * scale))
ledger=$((1000 * scale))
cards=${CARDS:-$((1000 * scale))}
command -v sqlite3 >/dev/null 2>&1 || { echo "sqlite3 is missing" >&2; exit 1; }
rm -f "$store"
"$bench" --init "$store"  # the store's own schema
sqlite3 "$store" <<SQL
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $users)
INSERT INTO users (username, email, password_hash, balance, is_admin, created_at)
SELECT 'designer' || i, 'designer' || i || '@studio.test', 'x', (i * 37) % 5000 / 10.0, i = 1,
       datetime('2025-01-01', '+' || i || ' minutes')
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $ledger)
INSERT INTO transactions (user_id, type, amount, description, created_at)
SELECT 1 + i % $users, CASE i % 4 WHEN 0 THEN 'recharge' WHEN 3 THEN 'refund' ELSE 'consume' END,
       CASE i % 4 WHEN 0 THEN 50.0 WHEN 3 THEN 1.2 ELSE -1.2 END,
       CASE i % 4 WHEN 0 THEN '管理员手动充值' ELSE '款式替换面料 2K' END,
       datetime('2025-01-01', '+' || (i * 5) || ' minutes')
FROM n;
-- Codes as the store makes them: the multiplier is odd, so i -> code is one to one below 2^48.
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $cards)
INSERT INTO recharge_cards (card_code, amount, status, used_by_account_type, used_by_account_id, used_at, created_at)
SELECT 'QOVA-500-' || printf('%012X', (i * 2654435761) % 281474976710656), 50.0,
       CASE WHEN i % 3 = 0 THEN 'used' ELSE 'unused' END,
       CASE WHEN i % 3 = 0 THEN 'user' END, CASE WHEN i % 3 = 0 THEN 1 + i % $users END,
       CASE WHEN i % 3 = 0 THEN datetime('now', '-' || (i % 5000) || ' minutes') END,
       datetime('2025-01-01', '+' || i || ' minutes')
FROM n;
COMMIT;
SQL
echo "seeded $store: $users users, $ledger ledger rows, $cards cards of 50"
