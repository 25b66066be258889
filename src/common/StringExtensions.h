#pragma once
// Operations on strings used all over the four programs. Lengths, indexes and comparisons count
// UTF-16 code units, as QString does.
#include <QString>

// The scrambled form of a secret, as the login, proxy, quota, schedule and key files hold it:
// each UTF-16 unit u is stored as (u << 1) within 16 bits, the same length as the clear text.
// That form cannot carry the top bit of units from 0x8000 up, so such a unit is stored with its
// low bit set, which no unit below 0x8000 ever produces: every string round-trips exactly, and
// every string whose units are all below 0x8000 scrambles exactly as it always has.
// Scrambling is no protection against a reader who knows the rule.
QString encryptedString(const QString& clear);
// The clear form of a scrambled string. Text that was never scrambled yields other text.
QString decryptedString(const QString& scrambled);
