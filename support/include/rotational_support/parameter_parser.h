/*
 * Parameter text parser: turns text such as "2.5m", "-4,5", "1e-3" or "10k"
 * into a double, a single-precision and a 16-bit-range value, and recognises
 * the one-letter answers Q, "?", yes (J, Y) and no (N).
 *
 * The parser keeps one module-wide result record. Each parse overwrites it;
 * read it through ParsedParameterResult() before the next parse. Parses and
 * the reading of their outcome must not overlap: one thread at a time.
 * Nothing here allocates memory or reads past the text's terminator.
 */
#ifndef ROTATIONAL_SUPPORT_PARAMETER_PARSER_H
#define ROTATIONAL_SUPPORT_PARAMETER_PARSER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ParsedParameter {
  int32_t hasText;            /* 1 when the scanned text holds a non-blank character */
  int32_t isNumber;           /* 1 when the text is a valid number */
  int32_t answerQ;            /* 1 for the one-letter answer Q or q */
  int32_t answerQuestionMark; /* 1 for the one-letter answer "?" */
  int32_t answerYes;          /* 1 for the one-letter answer J, j, Y or y */
  int32_t answerNo;           /* 1 for the one-letter answer N or n */
  int32_t shortValue;         /* floatValue truncated, when no separator and within -32768..32767; else 0 */
  float floatValue;           /* the value in single precision, when the decimal exponent is -37..38; else 0 */
  double doubleValue;         /* the value; 0.0 when the text is not a number */
} ParsedParameter;

/* Parses `text` into the result record. `text` is null or a NUL-terminated
 * byte string of any length; it is read up to its NUL and never beyond, in
 * time linear in its length, and nothing is allocated. A null text resets
 * every field but the four answer flags, which keep what the previous parse
 * left. Nothing is reported beyond the record: an empty or all-blank text
 * leaves hasText at 0, any other text that is no number has hasText 1 and
 * isNumber 0. */
void ParseParameterText(const char* text);

/* Parses `text` as ParseParameterText does and returns 1 when it is a
 * number, else 0; the record stays filled for reading the value forms. */
int32_t IsNumericParameter(const char* text);

/* The result record of the latest parse, owned by the library; the pointer
 * is the same for the life of the program and never null. */
const ParsedParameter* ParsedParameterResult(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ROTATIONAL_SUPPORT_PARAMETER_PARSER_H */
