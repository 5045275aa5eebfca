export { buildPath, type Endpoint, type Method } from './define';
export { callEndpoint, type CallExtras } from './call';
export { directEndpoints, type DeviceFields } from './direct';
export { sessionEndpoints } from './session';
