// The test service's route table. Each method and path pattern has one owner: the first matching route answers,
// so a second registration of the same route would be a handler that can never run. The table refuses it at
// start, naming both owners.

/** Joins the route lists of the service's modules, given as [owner, routes] in the order they are tried. */
export function routeTable(groups) {
  const owners = new Map();
  const table = [];
  for (const [owner, routes] of groups) {
    for (const route of routes) {
      const [method, pattern] = route;
      const key = `${method} ${pattern.source}`;
      const first = owners.get(key);
      if (first !== undefined) throw new Error(`rota registrada duas vezes: ${key} (em ${first} e em ${owner})`);
      owners.set(key, owner);
      table.push(route);
    }
  }
  return table;
}
