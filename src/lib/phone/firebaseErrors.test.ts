import { describe, expect, it } from 'vitest';
import { ApiError } from '../api/errors';
import { firebaseError, firebaseTexts } from './firebaseErrors';

describe('Firebase error mapping', () => {
  it.each([
    ['TOO_MANY_ATTEMPTS_TRY_LATER', 400, 'TOO_MANY_ATTEMPTS_TRY_LATER', firebaseTexts.tooMany],
    ['CAPTCHA_CHECK_FAILED : Recaptcha verification failed', 400, 'CAPTCHA_CHECK_FAILED', firebaseTexts.captcha],
    ['MISSING_RECAPTCHA_TOKEN', 400, 'MISSING_RECAPTCHA_TOKEN', firebaseTexts.captcha],
    ['MISSING_PHONE_NUMBER', 400, 'MISSING_PHONE_NUMBER', 'SMS gönderilemedi (MISSING_PHONE_NUMBER). Biraz sonra tekrar dene.'],
    ['INVALID_PHONE_NUMBER : Invalid format.', 400, 'INVALID_PHONE_NUMBER', firebaseTexts.invalidPhone],
    ['INVALID_CODE', 400, 'INVALID_CODE', firebaseTexts.badCode],
    ['INVALID_VERIFICATION_ID', 400, 'INVALID_VERIFICATION_ID', firebaseTexts.badCode],
    ['SESSION_EXPIRED', 400, 'SESSION_EXPIRED', firebaseTexts.badCode],
    ['CODE_EXPIRED', 400, 'CODE_EXPIRED', firebaseTexts.badCode],
    ['OPERATION_NOT_ALLOWED', 400, 'OPERATION_NOT_ALLOWED', firebaseTexts.notAllowed],
    // Only an exact match means the region is closed; a longer code is just unknown.
    ['OPERATION_NOT_ALLOWED_HERE', 400, 'OPERATION_NOT_ALLOWED_HERE', 'SMS gönderilemedi (OPERATION_NOT_ALLOWED_HERE). Biraz sonra tekrar dene.'],
    // Several rules match: the first one in order wins.
    ['TOO_MANY_CAPTCHA', 429, 'TOO_MANY_CAPTCHA', firebaseTexts.tooMany],
    ['quota exceeded', 403, 'HTTP_403', 'SMS gönderilemedi (HTTP_403). Biraz sonra tekrar dene.'],
    ['', 500, 'HTTP_500', 'SMS gönderilemedi (HTTP_500). Biraz sonra tekrar dene.'],
  ])('%j (%i) → %s', (message, status, code, text) => {
    const error = firebaseError(status, { error: { code: status, message } });
    expect(error).toBeInstanceOf(ApiError);
    expect([error.status, error.code, error.message]).toEqual([status, code, text]);
  });

  it.each([null, 'not json', { error: 'flat' }, []])('an answer without a message (%j) maps from the status', (body) => {
    expect(firebaseError(502, body).code).toBe('HTTP_502');
  });
});
