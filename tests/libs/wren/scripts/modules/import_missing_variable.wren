import "./_modules/shapes" for Nope // expect runtime error: Could not find a variable named 'Nope' in module './modules/_modules/shapes'.
// expect: shapes loading
