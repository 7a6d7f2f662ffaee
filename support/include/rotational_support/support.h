/*
 * The element support library in one include: host request wrappers, the
 * parameter text parser, characteristic curves and range tests. Usable from
 * C and C++; every function has C linkage.
 */
#ifndef ROTATIONAL_SUPPORT_SUPPORT_H
#define ROTATIONAL_SUPPORT_SUPPORT_H

#include "rotational_support/curves.h"
#include "rotational_support/host_requests.h"
#include "rotational_support/parameter_parser.h"
#include "rotational_support/range_tests.h"

#endif /* ROTATIONAL_SUPPORT_SUPPORT_H */
