// Date formatting: the relative-day test behind the "today"/"yesterday" forms.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_systime.h"

QOR_BEGIN_C
// 1 when the UTC record falls on today (local), -1 on yesterday, else 0.
QOR_INTERNAL long sysdateformat_relative(const t_datetime* d);
// The same against a given local date (year, month and day of `today`).
QOR_INTERNAL long sysdateformat_relativeto(const t_datetime* local, const t_datetime* today);
QOR_END_C
