// Attribute values must be literals: a name, string, number or bool.
#!key = [1] // expect error
class Foo {}
