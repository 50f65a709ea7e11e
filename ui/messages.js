// A failure in the words a person is shown.

const GENERAL = 'Something went wrong.';

/**
 * The message of a failure: an error's or a value's own message, a plain
 * text as it is, else what `otherwise` makes of it (by default a general
 * message).
 * @param {unknown} failure @param {(failure: unknown) => string} [otherwise]
 * @returns {string}
 */
export function messageOf(failure, otherwise = () => GENERAL) {
  if (failure instanceof Error && failure.message) return failure.message;
  if (typeof failure === 'string' && failure !== '') return failure;
  if (failure !== null && typeof failure === 'object' && typeof (/** @type {any} */ (failure)).message === 'string'
    && /** @type {any} */ (failure).message !== '') {
    return /** @type {any} */ (failure).message;
  }
  return otherwise(failure);
}
