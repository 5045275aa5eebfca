/**
 * One row of the service's endpoint catalogue. The path template carries the parameters:
 * "{conv}" a required path or query value, "{?before_seq}" an optional query parameter
 * appended only when given. Every value is URI-component-encoded.
 */

export type Method = 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE';
/** "PUT|DELETE": the call's `on` flag chooses the first (true) or the second (false). */
export type MethodSpec = Method | `${Method}|${Method}`;

type RequiredNames<T extends string> = T extends `${string}{${infer Name}}${infer Rest}`
  ? (Name extends `?${string}` ? never : Name) | RequiredNames<Rest>
  : never;
type OptionalNames<T extends string> = T extends `${string}{?${infer Name}}${infer Rest}` ? Name | OptionalNames<Rest> : never;
type Value = string | number;

export type ParamsOf<T extends string, M extends MethodSpec> = { [K in RequiredNames<T>]: Value } & {
  [K in OptionalNames<T>]?: Value;
} & (M extends `${string}|${string}` ? { on: boolean } : unknown);

/** How a call is authorised: the session's bearer token, nothing, or the console's cookie. */
export type Auth = 'bearer' | 'none' | 'cookie';

/** How the answer is read: parsed JSON, text, or the raw file. */
export type Answer = 'json' | 'text' | 'blob';

export interface EndpointOptions {
  auth?: Auth;
  /** The body is sent as is with this content type (uploads), not as JSON. */
  rawBody?: string;
  answer?: Answer;
  /** Sent with the header "X-Admin-CSRF": "1". */
  csrf?: boolean;
  keepalive?: boolean;
}

export interface Endpoint<P, B> {
  method: MethodSpec;
  hasBody: boolean;
  template: string;
  auth: Auth;
  rawBody: string | null;
  answer: Answer;
  csrf: boolean;
  keepalive: boolean;
  /** Type carriers only: never set. */
  readonly params?: P;
  readonly body?: B;
}

function row<B>(hasBody: boolean) {
  return <const M extends MethodSpec, const T extends string>(method: M, template: T, options: EndpointOptions = {}): Endpoint<ParamsOf<T, M>, B> => ({
    method,
    hasBody,
    template,
    auth: options.auth ?? 'bearer',
    rawBody: options.rawBody ?? null,
    answer: options.answer ?? 'json',
    csrf: options.csrf ?? false,
    keepalive: options.keepalive ?? false,
  });
}

/** A catalogue row without a request body. */
export function endpoint() {
  return row<undefined>(false);
}

/** A catalogue row whose request body is `B`. */
export function withBody<B>() {
  return row<B>(true);
}

export function hasParams(row: Endpoint<unknown, unknown>): boolean {
  return row.template.includes('{') || row.method.includes('|');
}

export function buildPath(template: string, params: Readonly<Record<string, unknown>>): string {
  const extra: string[] = [];
  const path = template.replace(/\{(\??)([^}]+)\}/g, (_m, optional: string, name: string) => {
    const value = params[name];
    if (optional === '?') {
      if (value !== undefined && value !== null) extra.push(`${encodeURIComponent(name)}=${encodeURIComponent(String(value))}`);
      return '';
    }
    if (value === undefined || value === null) throw new TypeError(`missing path parameter "${name}"`);
    return encodeURIComponent(String(value));
  });
  if (extra.length === 0) return path;
  return `${path}${path.includes('?') ? '&' : '?'}${extra.join('&')}`;
}

export function methodOf(spec: MethodSpec, params: Readonly<Record<string, unknown>>): Method {
  const [on, off] = spec.split('|') as [Method, Method | undefined];
  return off !== undefined && params['on'] === false ? off : on;
}
