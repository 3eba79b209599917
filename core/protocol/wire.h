// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The byte-level format every connection speaks, its field rules and the
// vocabulary of the three conversations (catalogue, download, submission).
#include "protocol/channel.h"
#include "protocol/deadline.h"
#include "protocol/fields.h"
#include "protocol/frame.h"
#include "protocol/jsonguard.h"
#include "protocol/messages.h"
