/** The service origin chosen when the client was built (no trailing "/"). */
declare const __SERVICE_ORIGIN__: string;
